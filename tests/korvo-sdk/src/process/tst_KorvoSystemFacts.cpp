#include "process/KorvoSystemFacts.h"

#include <QDateTime>
#include <QTest>

namespace {

void setOrUnset(const char *name, const QByteArray &value)
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

class tst_KorvoSystemFacts : public QObject
{
    Q_OBJECT
private slots:
    void humanReadableSize_data();
    void humanReadableSize();
    void redactUserNameInPath_data();
    void redactUserNameInPath();
    void collect();
    void friendlyDateText();
};

void tst_KorvoSystemFacts::humanReadableSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "0.00 KB";
    QTest::newRow("1023 bytes") << quint64(1023) << "1.00 KB";
    QTest::newRow("one below a megabyte") << quint64(1048575) << "1024.00 KB";
    QTest::newRow("one megabyte") << quint64(1048576) << "1.00 MB";
    QTest::newRow("one below a gigabyte") << quint64(1073741823) << "1024.00 MB";
    QTest::newRow("one gigabyte") << quint64(1073741824) << "1.00 GB";
    QTest::newRow("a terabyte and a half") << quint64(1649267441664ULL) << "1536.00 GB";
}

void tst_KorvoSystemFacts::humanReadableSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(KorvoSystemFacts::humanReadableSize(bytes), text);
}

void tst_KorvoSystemFacts::redactUserNameInPath_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("userName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unix home") << QByteArray("alice") << QByteArray() << "/home/alice/app/bin"
                               << "/home/<user>/app/bin";
    QTest::newRow("windows profile") << QByteArray() << QByteArray("alice") << "C:\\Users\\alice\\App"
                                     << "C:\\Users\\<user>\\App";
    QTest::newRow("USER wins over USERNAME") << QByteArray("bob") << QByteArray("alice")
                                             << "/home/bob/alice/" << "/home/<user>/alice/";
    QTest::newRow("name only as a whole folder") << QByteArray("al") << QByteArray() << "/home/alice/al"
                                                 << "/home/alice/al";
    QTest::newRow("no user known") << QByteArray() << QByteArray() << "/home/alice/" << "/home/alice/";
}

void tst_KorvoSystemFacts::redactUserNameInPath()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, userName);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QByteArray savedUser = qgetenv("USER");
    const QByteArray savedUserName = qgetenv("USERNAME");
    setOrUnset("USER", user);
    setOrUnset("USERNAME", userName);
    const QString result = KorvoSystemFacts::redactUserNameInPath(path);
    setOrUnset("USER", savedUser);
    setOrUnset("USERNAME", savedUserName);
    QCOMPARE(result, expected);
}

void tst_KorvoSystemFacts::collect()
{
    const KorvoSystemFacts facts = KorvoSystemFacts::collect();
    QVERIFY(!facts.architecture.isEmpty());
    QVERIFY(facts.memoryValid); // the kernel's table is always there on this platform
    QCOMPARE(facts.memoryUsed + facts.memoryAvailable, facts.memoryTotal);
    if (facts.storageValid)
        QVERIFY(facts.storageUsed <= facts.storageTotal);
    const qint64 boot = KorvoSystemFacts::bootTime();
    QVERIFY(boot > 0);
    QVERIFY(boot <= QDateTime::currentSecsSinceEpoch());
}

void tst_KorvoSystemFacts::friendlyDateText()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(KorvoSystemFacts::friendlyDateText(now).startsWith(QStringLiteral("Today, ")));
    const QDateTime yesterdayNoon(QDate::currentDate().addDays(-1), QTime(12, 0));
    QVERIFY(KorvoSystemFacts::friendlyDateText(yesterdayNoon.toSecsSinceEpoch()).startsWith(QStringLiteral("Yesterday, ")));
    const QDateTime older(QDate::currentDate().addDays(-10), QTime(12, 0));
    const QString text = KorvoSystemFacts::friendlyDateText(older.toSecsSinceEpoch());
    QVERIFY(!text.startsWith(QStringLiteral("Today")) && !text.startsWith(QStringLiteral("Yesterday")));
    QVERIFY(!text.endsWith(QStringLiteral("AP")));
}

QTEST_GUILESS_MAIN(tst_KorvoSystemFacts)
#include "tst_KorvoSystemFacts.moc"
