#include <QtTest>

#include "ChatSettings.pb.h"
#include "formats/ChatSettingsRecord.h"

using Convo = ChatSettingsRecord::ConvoState;
using Read = ChatSettingsRecord::ReadResult;

class tst_ChatSettingsRecord : public QObject
{
    Q_OBJECT
private slots:
    void metadataKey_data()
    {
        QTest::addColumn<QString>("vGroupID");
        QTest::addColumn<QString>("key");
        QTest::newRow("room") << "Sabc" << "1:abc";
        QTest::newRow("group") << "Gabc" << "1:abc";
        QTest::newRow("one-to-one") << "abc" << "1:abc";
    }
    void metadataKey()
    {
        QFETCH(QString, vGroupID);
        QFETCH(QString, key);
        QCOMPARE(ChatSettingsRecord::metadataKey(vGroupID), key);
    }

    // Known wire bytes: field 1 and 2 always, field 3 only for synced preferences.
    void writtenBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        const Convo unsynced{true, false, 0x01, 500};
        const Convo synced{false, true, 0x09, -1};
        QTest::newRow("notify-me, unsynced")
            << ChatSettingsRecord::serialize(ChatSettingsRecord::forNotifyMe(unsynced, true))
            << QByteArray::fromHex("08011001");
        QTest::newRow("pinned, synced, muted without end")
            << ChatSettingsRecord::serialize(ChatSettingsRecord::forPinned(synced, true))
            << QByteArray::fromHex("08011001" "1a0d" "0809" "10ffffffffffffffffff01");
        QTest::newRow("notification change always carries the info")
            << ChatSettingsRecord::serialize(ChatSettingsRecord::forNotificationInfo(unsynced, 0, 0))
            << QByteArray::fromHex("08011000" "1a04" "0800" "1000");
    }
    void writtenBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes.toHex(), expected.toHex());
    }

    void readOnlyPinnedKeepsTheRest()
    {
        Convo convo{false, true, 0x21, 99};
        ChatSettingsRecord::Changes changes;
        QCOMPARE(ChatSettingsRecord::read("G1", QByteArray::fromHex("0801"), &convo, &changes), Read::Applied);
        QVERIFY(convo.pinned);
        QVERIFY(convo.notifyMe);
        QCOMPARE(convo.preferences, quint64(0x21));
        QCOMPARE(convo.muteExpiration, qint64(99));
        QVERIFY(changes.pinned && !changes.notifyMe && !changes.preferences && !changes.muteExpiration);
    }

    void muteWithoutEndSurvivesWriteAndRead()
    {
        const Convo source{false, false, 0x09, -1};
        const QByteArray value = ChatSettingsRecord::serialize(ChatSettingsRecord::forNotifyMe(source, true));
        Convo target{false, false, 0x09, 12345};
        ChatSettingsRecord::Changes changes;
        QCOMPARE(ChatSettingsRecord::read("abc", value, &target, &changes), Read::Applied);
        QCOMPARE(target.muteExpiration, qint64(-1));
        QVERIFY(target.notifyMe);
        QVERIFY(changes.muteExpiration && !changes.preferences);
    }

    void readFailures()
    {
        Convo convo{true, true, 1, 2};
        QCOMPARE(ChatSettingsRecord::read("G1", QByteArray::fromHex("0801"), nullptr, nullptr),
                 Read::InvalidConversation);
        QCOMPARE(ChatSettingsRecord::read("G1", QByteArray::fromHex("1a05"), &convo, nullptr), Read::ParseError);
        QVERIFY(convo.pinned && convo.notifyMe);
        QCOMPARE(convo.preferences, quint64(1));
    }

    void describe()
    {
        ChatSettings settings;
        settings.set_pinned(true);
        settings.mutable_notificationinfo()->set_muteexpiration(-1);
        QCOMPARE(ChatSettingsRecord::describe("Sx", settings),
                 QStringLiteral("{ vgroupId : Sx, pinned : true, notifyMe : <not set>, "
                                "NotificationInfo_preferences : <not set>, "
                                "NotificationInfo_muteExpiration : -1 }"));
    }
};

QTEST_GUILESS_MAIN(tst_ChatSettingsRecord)
#include "tst_ChatSettingsRecord.moc"
