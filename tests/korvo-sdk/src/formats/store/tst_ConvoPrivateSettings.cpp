#include <QtTest>

#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"
#include "formats/ConvoPrivateSettings.h"

using Result = ConvoPrivateSettings::ReceiveResult;
using Values = ConvoPrivateSettings::Values;
Q_DECLARE_METATYPE(Result)

namespace {

NotificationInfo info(qint64 prefs, qint64 expiry)
{
    NotificationInfo i;
    if (prefs >= 0)
        i.set_preferences(quint64(prefs));
    if (expiry != LLONG_MIN)
        i.set_muteexpiration(expiry);
    return i;
}

constexpr qint64 Absent = LLONG_MIN;

} // namespace

class tst_ConvoPrivateSettings : public QObject
{
    Q_OBJECT
private slots:
    void receiveNotificationInfo_data()
    {
        QTest::addColumn<qint64>("prefs");
        QTest::addColumn<qint64>("expiry");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<Result>("result");
        QTest::addColumn<quint32>("wantPrefs");
        QTest::addColumn<qint64>("wantExpiry");
        // The conversation starts muted (synced) until 5000.
        QTest::newRow("only expiry keeps preference bits") << qint64(-1) << qint64(9000) << "me@x"
                                                           << Result::Applied << 9u << qint64(9000);
        QTest::newRow("only preferences keeps expiry") << qint64(0x30) << Absent << "me@x"
                                                       << Result::Applied << 0x30u << qint64(5000);
        QTest::newRow("both replaced") << qint64(0) << qint64(0) << "me@x" << Result::Applied << 0u
                                       << qint64(0);
        QTest::newRow("muted without end accepted") << qint64(1) << qint64(-1) << "me@x"
                                                    << Result::Applied << 1u << qint64(-1);
        QTest::newRow("expiry -2 changes nothing") << qint64(0) << qint64(-2) << "me@x"
                                                   << Result::InvalidMuteExpiration << 9u << qint64(5000);
        QTest::newRow("another member changes nothing") << qint64(0) << qint64(0) << "other@x"
                                                        << Result::IncorrectSender << 9u << qint64(5000);
        QTest::newRow("high preference bits truncated to 32")
            << qint64(0x100000021) << Absent << "me@x" << Result::Applied << 0x21u << qint64(5000);
    }

    void receiveNotificationInfo()
    {
        QFETCH(qint64, prefs);
        QFETCH(qint64, expiry);
        QFETCH(QString, sender);
        QFETCH(Result, result);
        QFETCH(quint32, wantPrefs);
        QFETCH(qint64, wantExpiry);

        NotificationInfo stored = info(9, 5000);
        Values values{9, 5000};
        QCOMPARE(ConvoPrivateSettings::receiveNotificationInfo(QStringLiteral("G1"), sender,
                                                               QStringLiteral("me@x"),
                                                               info(prefs, expiry), &stored, &values),
                 result);
        QCOMPARE(values.preferences, wantPrefs);
        QCOMPARE(values.muteExpiration, wantExpiry);
        // The stored record agrees with what the conversation decoded from it.
        Values reloaded;
        QVERIFY(ConvoPrivateSettings::loadStored(ConvoPrivateSettings::serialize(stored), &reloaded));
        QCOMPARE(reloaded, values);
    }

    void receiveForUnknownConversation()
    {
        Values values;
        QCOMPARE(ConvoPrivateSettings::receiveNotificationInfo("G1", "me", "me", info(1, -1), nullptr, &values),
                 Result::UnknownConversation);
        QCOMPARE(ConvoPrivateSettings::receivePinned("G1", "me", "me", true, true, nullptr),
                 Result::UnknownConversation);
    }

    void receivePinned()
    {
        quint32 flags = 0x05;
        QCOMPARE(ConvoPrivateSettings::receivePinned("S1", "me", "me", true, true, &flags), Result::Applied);
        QCOMPARE(flags, 0x07u);
        QCOMPARE(ConvoPrivateSettings::receivePinned("S1", "other", "me", true, false, &flags),
                 Result::IncorrectSender);
        QCOMPARE(flags, 0x07u);
        QCOMPARE(ConvoPrivateSettings::receivePinned("S1", "me", "me", false, false, &flags), Result::Applied);
        QCOMPARE(flags, 0x07u);
        QCOMPARE(ConvoPrivateSettings::receivePinned("S1", "me", "me", true, false, &flags), Result::Applied);
        QCOMPARE(flags, 0x05u);
    }

    void loadStored_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("prefs");
        QTest::addColumn<qint64>("expiry");
        // The conversation holds preferences 4 and expiry 77 before loading.
        QTest::newRow("empty column is no change") << QByteArray() << true << 4u << qint64(77);
        QTest::newRow("migrated muted without end")
            << QByteArray::fromHex("080110ffffffffffffffffff01") << true << 1u << qint64(-1);
        QTest::newRow("only preferences") << QByteArray::fromHex("0821") << true << 0x21u << qint64(77);
        QTest::newRow("truncated varint keeps values") << QByteArray::fromHex("10ff") << false << 4u << qint64(77);
    }

    void loadStored()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(quint32, prefs);
        QFETCH(qint64, expiry);
        Values values{4, 77};
        QCOMPARE(ConvoPrivateSettings::loadStored(data, &values), ok);
        QCOMPARE(values.preferences, prefs);
        QCOMPARE(values.muteExpiration, expiry);
    }

    void muteCleanup_data()
    {
        QTest::addColumn<quint32>("prefs");
        QTest::addColumn<qint64>("expiry");
        QTest::addColumn<bool>("unmute");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<bool>("zero");
        const qint64 now = 1000;
        Q_UNUSED(now);
        QTest::newRow("muted, expired") << 0x01u << qint64(999) << true << false << false;
        QTest::newRow("muted synced, expired") << 0x09u << qint64(10) << true << true << false;
        QTest::newRow("muted, expires now") << 0x01u << qint64(1000) << false << false << false;
        QTest::newRow("muted, in the future") << 0x01u << qint64(2000) << false << false << false;
        QTest::newRow("muted without end") << 0x3fu << qint64(-1) << false << false << false;
        QTest::newRow("muted with expiry zero") << 0x3fu << qint64(0) << true << true << true;
        QTest::newRow("not muted, expired") << 0x3eu << qint64(10) << false << false << false;
    }

    void muteCleanup()
    {
        QFETCH(quint32, prefs);
        QFETCH(qint64, expiry);
        QFETCH(bool, unmute);
        QFETCH(bool, devices);
        QFETCH(bool, zero);
        const auto decision = ConvoPrivateSettings::muteCleanup(Values{prefs, expiry}, 1000);
        QCOMPARE(decision.unmute, unmute);
        QCOMPARE(decision.throughDevices, devices);
        QCOMPARE(decision.expiryWasZero, zero);
    }

    void backupCarriesOnlySyncedPreferences()
    {
        NotificationInfo out;
        QVERIFY(!ConvoPrivateSettings::backupNotificationInfo(Values{0x37, 50}, &out));
        QVERIFY(ConvoPrivateSettings::backupNotificationInfo(Values{0x08, 0}, &out));
        QVERIFY(out.has_preferences() && out.has_muteexpiration());
        QCOMPARE(out.preferences(), quint64(8));
        QCOMPARE(out.muteexpiration(), qint64(0));
    }

    void changeCarriesOnlyGivenFields()
    {
        const qint64 expiry = -1;
        const NotificationInfo onlyExpiry = ConvoPrivateSettings::change(nullptr, &expiry);
        QVERIFY(!onlyExpiry.has_preferences());
        QCOMPARE(ConvoPrivateSettings::serialize(onlyExpiry), QByteArray::fromHex("10ffffffffffffffffff01"));

        Values values{1, -1};
        NotificationInfo own;
        const quint64 prefs = 1;
        QVERIFY(!ConvoPrivateSettings::applyLocal(&values, &own, &prefs, &expiry));
        QVERIFY(!own.has_preferences());
        const quint64 unmuted = 0;
        QVERIFY(ConvoPrivateSettings::applyLocal(&values, &own, &unmuted, &expiry));
        QVERIFY(own.has_preferences() && !own.has_muteexpiration());
        QCOMPARE(values, (Values{0, -1}));
    }

    // Wire bytes: sender (1), control (4) with notificationInfo (13) or
    // privateProperties (9).
    void controlMessages()
    {
        const qint64 expiry = -1;
        const MessageBody mute = ConvoPrivateSettings::notificationInfoMessage(
            "me@x", ConvoPrivateSettings::change(nullptr, &expiry));
        QCOMPARE(QByteArray::fromStdString(mute.SerializeAsString()).toHex(),
                 QByteArray("0a046d654078" "220d" "6a0b" "10ffffffffffffffffff01"));
        const MessageBody pin = ConvoPrivateSettings::pinnedMessage("me@x", false);
        QCOMPARE(QByteArray::fromStdString(pin.SerializeAsString()).toHex(),
                 QByteArray("0a046d654078" "2204" "4a02" "0800"));
    }
};

QTEST_GUILESS_MAIN(tst_ConvoPrivateSettings)
#include "tst_ConvoPrivateSettings.moc"
