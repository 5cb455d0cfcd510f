#include "headless/KorvoHeadlessUI.h"

#include <QtTest>

// The headless program's lines for device linking: what each screen shows,
// and the existing device's check of the typed start of the code.
class tst_HeadlessDeviceLinkEvents : public QObject
{
    Q_OBJECT

private slots:
    void screensBecomeEvents();
    void typedCode_data();
    void typedCode();
};

namespace {

const QString code = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCD");

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void tst_HeadlessDeviceLinkEvents::screensBecomeEvents()
{
    QString text;
    QTextStream events(&text);
    KorvoHeadlessUI ui(&events);
    ui.appUI_showDeviceSyncing(false, true);
    ui.appUI_showPrimaryDeviceSyncing(true);
    ui.appUI_deviceSyncVerifyError(code, QString());
    ui.appUI_deviceSyncVerifyError(QString(), QStringLiteral("Primary device key invalid or empty."));
    ui.appUI_deviceAddRequest(true, QByteArray("NEWKEY"));
    // The switchboard's notice shows the flag and the key; hiding shows nothing.
    ui.slotDeviceAddRequest(false, QStringLiteral("ALTKEY"), false);
    ui.slotDeviceAddRequest(true, QStringLiteral("ALTKEY"), true);
    ui.slotDeviceAddRequest(false, QString(), true);
    // Without the private part no flow waits; the key is still shown.
    ui.appUI_addNewDeviceQRDisplay(QStringLiteral("QRKEY"), false);
    QCOMPARE(lines(text),
             (QStringList{"EVENT device-syncing 0 1", "EVENT device-push-syncing 1",
                          "EVENT device-verify-code " + code,
                          "EVENT device-verify-error "
                              + QString::fromLatin1(QByteArray("Primary device key invalid or empty.").toBase64()),
                          "EVENT device-add-request 1 NEWKEY", "EVENT device-add-request 0 ALTKEY",
                          "EVENT device-add QRKEY 0"}));
}

void tst_HeadlessDeviceLinkEvents::typedCode_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("right at once, lower case") << QStringList{"abcdef"} << QStringList{"EVENT device-confirm ok"};
    QTest::newRow("right on the third try")
        << QStringList{"ABCDEX", "ABC", "ABCDEF"}
        << QStringList{"EVENT device-confirm-failed 2", "EVENT device-confirm-failed 1", "EVENT device-confirm ok"};
    // Three misses forget the code: the right one no longer pushes.
    QTest::newRow("three misses")
        << QStringList{"000000", "111111", "222222", "ABCDEF"}
        << QStringList{"EVENT device-confirm-failed 2", "EVENT device-confirm-failed 1",
                       "EVENT device-confirm-failed 0", "EVENT device-confirm-failed 0"};
    QTest::newRow("only once") << QStringList{"ABCDEF", "ABCDEF"}
                               << QStringList{"EVENT device-confirm ok", "EVENT device-confirm-failed 0"};
}

void tst_HeadlessDeviceLinkEvents::typedCode()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, answers);
    QString text;
    QTextStream events(&text);
    KorvoHeadlessUI ui(&events);
    ui.appUI_pushDeviceSyncVerifyPrimaryDevice(code, true);
    QCOMPARE(lines(text), QStringList{"EVENT device-confirm? " + code.right(46) + " 1"});
    text.clear();
    for (const QString &entry : typed)
        ui.confirmDeviceCode(entry);
    QCOMPARE(lines(text), answers);
}

QTEST_GUILESS_MAIN(tst_HeadlessDeviceLinkEvents)
#include "tst_HeadlessDeviceLinkEvents.moc"
