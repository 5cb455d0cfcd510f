#include <QtTest>

#include "ConvoBackup.pb.h"
#include "formats/ConvoBackupRecords.h"

using R = ConvoBackupRecords;
Q_DECLARE_METATYPE(R::Result)
Q_DECLARE_METATYPE(R::Kind)

namespace {

R::StoredMessage sent()
{
    R::StoredMessage m;
    m.identifier = "m1";
    m.outbox = true;
    m.state = R::OutboxSent;
    m.seconds = 1700000000;
    m.microseconds = 123456;
    m.body = QByteArray::fromHex("0a0161");
    m.senderIdHash = "self";
    m.bor = -1;
    m.destructTime = -1;
    m.messageType = 1000;
    m.rrReceived = true;
    m.rrTimestamp = 1700000100;
    return m;
}

} // namespace

class tst_ConvoBackupRecords : public QObject
{
    Q_OBJECT
private slots:
    void platformVersion_data()
    {
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("this client") << 60760801u << "6.76.8-1";
        QTest::newRow("zeros without padding") << 10000000u << "1.0.0-0";
        QTest::newRow("every part") << 123456789u << "12.345.67-89";
    }
    void platformVersion()
    {
        QFETCH(quint32, number);
        QFETCH(QString, text);
        QCOMPARE(R::platformVersion(number), text);
    }

    void headerVersionWithoutClock()
    {
        ConvoBackup backup;
        R::setHeader(&backup, R::versionFromClock(0, false), 60760801);
        QCOMPARE(backup.version(), quint64(18446744073709551615ULL));
        QCOMPARE(backup.platformname(), std::string("Windows"));
    }

    void restoreReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind");
        QTest::newRow("record") << QByteArray("\x00\x01\x02", 3) << int(R::RestoreReply::EncryptedRecord);
        QTest::newRow("nothing to restore") << QByteArray("16") << int(R::RestoreReply::NothingToRestore);
        QTest::newRow("other status") << QByteArray("15") << int(R::RestoreReply::Failed);
        QTest::newRow("empty") << QByteArray() << int(R::RestoreReply::Failed);
    }
    void restoreReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QCOMPARE(int(R::classifyRestoreReply(reply)), kind);
    }

    void uploadHash()
    {
        // FIPS 180-2 test vector for "abc".
        QCOMPARE(R::uploadHash("abc"),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void writeMessage_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("outbox");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<R::Result>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("sent outbox") << R::OutboxSent << true << "self" << R::Result::Written << QString();
        QTest::newRow("downloaded inbox") << R::InboxDownloaded << false << "peer" << R::Result::Written << QString();
        QTest::newRow("unsent outbox skipped") << 2 << true << "self" << R::Result::Skipped << QString();
        QTest::newRow("send error skipped") << 3 << true << "self" << R::Result::Skipped << QString();
        QTest::newRow("inbox not downloaded skipped") << 0 << false << "peer" << R::Result::Skipped << QString();
        QTest::newRow("sender without id hash fails") << R::InboxDownloaded << false << ""
                                                      << R::Result::Failed
                                                      << "Invalid sender server user-id in backup.";
    }
    void writeMessage()
    {
        QFETCH(int, state);
        QFETCH(bool, outbox);
        QFETCH(QString, sender);
        QFETCH(R::Result, result);
        QFETCH(QString, error);
        R::StoredMessage m = sent();
        m.state = state;
        m.outbox = outbox;
        m.senderIdHash = sender;
        ConvoBackup::Message out;
        QString text;
        QCOMPARE(R::writeMessage(m, R::Kind::OneToOne, false, nullptr, true, &out, &text), result);
        QCOMPARE(text, error);
    }

    void writtenMessageFields()
    {
        ConvoBackup::Message out;
        QCOMPARE(R::writeMessage(sent(), R::Kind::OneToOne, false, nullptr, true, &out, nullptr),
                 R::Result::Written);
        QCOMPARE(out.timestamp(), quint64(1700000000123456ULL));
        QCOMPARE(out.expiration(), quint64(18446744073709551615ULL));
        QCOMPARE(out.bor(), quint64(18446744073709551615ULL));
        QCOMPARE(out.usersender(), std::string("self"));
        QCOMPARE(out.readreceiptstatus(), quint64(2));
        QCOMPARE(out.readtimestamp(), quint64(1700000100));
        QVERIFY(out.has_isstarred());
        QVERIFY(!out.has_controlinfo());
        QVERIFY(!out.has_deliveredtimestamp());
    }

    void readReceiptsOnlyOutsideRooms()
    {
        ConvoBackup::Message out;
        QCOMPARE(R::writeMessage(sent(), R::Kind::Group, false, nullptr, true, &out, nullptr), R::Result::Written);
        QVERIFY(!out.has_readreceiptstatus());
        QVERIFY(!out.has_readtimestamp());
        QCOMPARE(R::writeMessage(sent(), R::Kind::Group, true, nullptr, true, &out, nullptr), R::Result::Written);
        QVERIFY(out.has_readreceiptstatus());
    }

    void controlInfo_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("members");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("current");
        QTest::newRow("control message") << QByteArray("k") << "app1" << true << quint64(4002) << QString() << true;
        QTest::newRow("leave room is not current") << QByteArray("k") << "app1" << true << quint64(4003) << QString() << false;
        QTest::newRow("empty key without members") << QByteArray() << "app1" << false << quint64(4001) << QString() << true;
        QTest::newRow("empty key with members") << QByteArray() << "app1" << true << quint64(4001)
                                                << "Invalid control message key in backup." << false;
        QTest::newRow("empty sender app") << QByteArray("k") << "" << false << quint64(4001)
                                          << "Invalid sender server app-id in backup." << false;
    }
    void controlInfo()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, app);
        QFETCH(bool, members);
        QFETCH(quint64, type);
        QFETCH(QString, error);
        QFETCH(bool, current);
        R::StoredMessage m = sent();
        m.messageType = type;
        const R::SyncEntry entry{key, app};
        ConvoBackup::Message out;
        QString text;
        const auto result = R::writeMessage(m, R::Kind::Room, false, &entry, members, &out, &text);
        QCOMPARE(text, error);
        QCOMPARE(result, error.isEmpty() ? R::Result::Written : R::Result::Failed);
        if (error.isEmpty()) {
            QCOMPARE(out.controlinfo().messagekey(), key.toStdString());
            QCOMPARE(out.controlinfo().appsenderid(), app.toStdString());
            QVERIFY(out.controlinfo().has_currentcontrol());
            QCOMPARE(out.controlinfo().currentcontrol(), current);
        }
    }

    void roomState()
    {
        R::RoomSnapshot room;
        room.kind = R::Kind::Room;
        room.ttl = 60;
        room.bor = 0;
        room.title = "Ops";
        room.description = "purpose";
        room.members = {{"h1", "a@x", "K1"}, {"h2", "b@x", QByteArray()}};
        room.moderatorUserIds = {"b@x"};
        room.self = {"hs", "me@x", "KS"};
        room.selfIsModerator = true;
        room.vaultGuid = "g";
        room.vaultKey = "k";  // no hash: no vault info
        room.tdfTags = {"a/b/c"};
        MessageBody::Control::State state;
        R::fillRoomState(room, &state);
        QCOMPARE(state.activemembers_size(), 3);
        QVERIFY(!state.activemembers(0).master());
        QVERIFY(state.activemembers(1).master());
        QVERIFY(state.activemembers(1).has_pubkey());
        QCOMPARE(state.activemembers(2).name(), std::string("me@x"));
        QVERIFY(state.activemembers(2).master());
        QVERIFY(!state.has_filevaultinfo());
        QCOMPARE(state.tdftags_size(), 1);
        QVERIFY(state.settings().has_bor());
        QVERIFY(!state.has_justcreated() && !state.has_roomversion() && state.changes_size() == 0);

        room.kind = R::Kind::Group;
        room.vaultFileHash = "h";
        R::fillRoomState(room, &state);
        QVERIFY(state.activemembers(0).master());  // every group member
        QVERIFY(state.has_filevaultinfo());
        QVERIFY(!state.filevaultinfo().has_domain());
        QCOMPARE(state.tdftags_size(), 0);
    }

    void restoreChecks_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("error");
        ConvoBackup::RoomInfo room;
        room.set_vgroupid("Sr");
        QTest::newRow("room without state") << QByteArray::fromStdString(room.SerializeAsString()) << true
                                            << "Room State missing from room conversation, ignoring room.";
        room.mutable_state();
        QTest::newRow("room without settings") << QByteArray::fromStdString(room.SerializeAsString()) << true
                                               << "Room Settings missing from room conversation, ignoring room. Room/Group = Sr";
        room.mutable_state()->mutable_settings();
        QTest::newRow("good room") << QByteArray::fromStdString(room.SerializeAsString()) << true << QString();
        room.set_vgroupid("dm");
        QTest::newRow("room with one-to-one id") << QByteArray::fromStdString(room.SerializeAsString()) << true
                                                 << "Invalid convo type for room info, 1:1 detected, ignoring room. Room/Group = dm";
        ConvoBackup::ConvoInfo convo;
        convo.set_vgroupid("Gx");
        QTest::newRow("convo without settings") << QByteArray::fromStdString(convo.SerializeAsString()) << false
                                                << "Convo Settings missing from 1:1 conversation, ignoring convo.";
        convo.mutable_settings();
        QTest::newRow("convo without participant") << QByteArray::fromStdString(convo.SerializeAsString()) << false
                                                   << "No participant in convo (one is required), ignoring. Convo = Gx";
        convo.add_participants()->set_idhash("h");
        QTest::newRow("convo with group id") << QByteArray::fromStdString(convo.SerializeAsString()) << false
                                             << "Invalid convo type for convo info, room/group detected, ignoring convo. Convo = Gx";
        convo.set_vgroupid("d1");
        QTest::newRow("good convo") << QByteArray::fromStdString(convo.SerializeAsString()) << false << QString();
    }
    void restoreChecks()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, room);
        QFETCH(QString, error);
        QString text;
        bool ok;
        if (room) {
            ConvoBackup::RoomInfo r;
            QVERIFY(r.ParseFromString(record.toStdString()));
            ok = R::checkRoom(r, &text);
        } else {
            ConvoBackup::ConvoInfo c;
            QVERIFY(c.ParseFromString(record.toStdString()));
            ok = R::checkConvo(c, &text);
        }
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(text, error);
    }

    void mlsChatIds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("vGroupID");
        QTest::newRow("room") << int(ConvoBackup::MLSChatInfo::ROOM) << "Sabc";
        QTest::newRow("group") << int(ConvoBackup::MLSChatInfo::GROUP) << "Gabc";
        QTest::newRow("unknown counts as group") << int(ConvoBackup::MLSChatInfo::UNKNOWN) << "Gabc";
        QTest::newRow("one-to-one") << int(ConvoBackup::MLSChatInfo::DM) << "abc";
    }
    void mlsChatIds()
    {
        QFETCH(int, type);
        QFETCH(QString, vGroupID);
        ConvoBackup::MLSChatInfo chat;
        chat.set_chatid("abc");
        chat.set_convotype(ConvoBackup::MLSChatInfo::ConvoType(type));
        QCOMPARE(R::vGroupIdOf(chat), vGroupID);
    }

    void readMessageBack()
    {
        ConvoBackup::Message written;
        QCOMPARE(R::writeMessage(sent(), R::Kind::OneToOne, false, nullptr, true, &written, nullptr),
                 R::Result::Written);
        const auto mine = R::readMessage(written, "self", 300, 0);
        QVERIFY(mine.outbox);
        QCOMPARE(mine.seconds, 1700000000);
        QCOMPARE(mine.microseconds, 123456);
        QCOMPARE(mine.destructTime, -1);
        QCOMPARE(mine.ttl, 300);
        QCOMPARE(mine.bor, -1);
        QVERIFY(mine.rrReceived);
        QCOMPARE(mine.rrTimestamp, 1700000100);
        QVERIFY(mine.read);

        written.set_readtimestamp(0);
        written.set_expiration(0);
        const auto mineNoTime = R::readMessage(written, "self", 300, 0);
        QVERIFY(!mineNoTime.rrReceived);  // outgoing needs a read time
        QCOMPARE(mineNoTime.ttl, 0);

        const auto theirs = R::readMessage(written, "someone-else", 300, 1700000000123456ULL);
        QVERIFY(!theirs.outbox);
        QVERIFY(theirs.rrReceived);
        QVERIFY(theirs.read);
        QCOMPARE(theirs.readTime, 1700000000);
        const auto unread = R::readMessage(written, "someone-else", 300, 1700000000123455ULL);
        QVERIFY(!unread.read);
        QCOMPARE(unread.readTime, 0);
    }

    void unknownMembers()
    {
        ConvoBackup backup;
        auto *room = backup.add_rooms();
        room->mutable_state()->add_activemembers()->set_idhash("a");
        room->mutable_state()->add_activemembers()->set_idhash("known");
        room->mutable_state()->add_activemembers()->set_idhash("b");
        auto *convo = backup.add_convos();
        convo->add_participants()->set_idhash("b");
        convo->add_participants()->set_idhash("c");
        const QStringList unknown = R::unknownMembers(backup, [](const QString &h) { return h == "known"; });
        QCOMPARE(unknown, (QStringList{"a", "b", "c"}));
    }

    void restoredVault()
    {
        MessageBody::Control::State state;
        R::VaultRecord restored;
        const R::VaultRecord stored{"g", "k", "h", "domain"};
        // No vault in the backup clears a stored one.
        QVERIFY(R::restoredVault(state, stored, &restored));
        QCOMPARE(restored, R::VaultRecord());
        QVERIFY(!R::restoredVault(state, R::VaultRecord(), &restored));
        // A match except for the domain still replaces the record.
        state.mutable_filevaultinfo()->set_guid("g");
        state.mutable_filevaultinfo()->set_key("k");
        state.mutable_filevaultinfo()->set_filehash("h");
        state.mutable_filevaultinfo()->set_domain("ignored");
        QVERIFY(R::restoredVault(state, stored, &restored));
        QCOMPARE(restored, (R::VaultRecord{"g", "k", "h", QString()}));
        QVERIFY(!R::restoredVault(state, restored, nullptr));
    }
};

QTEST_GUILESS_MAIN(tst_ConvoBackupRecords)
#include "tst_ConvoBackupRecords.moc"
