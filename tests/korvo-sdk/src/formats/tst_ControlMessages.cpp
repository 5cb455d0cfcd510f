// Control messages: the kind table, classification by action, change bits,
// the pre-send check, reading room state, recovery responses, attributes,
// file-vault actions and delete/recall acceptance.
#include "formats/ControlKinds.h"
#include "formats/DeleteRequest.h"
#include "formats/MessageAttributes.h"
#include "formats/MessageBodyCodec.h"
#include "formats/RoomChangeSet.h"
#include "formats/RoomRecovery.h"
#include "formats/RoomStateBody.h"
#include "formats/VaultInfo.h"

#include "MessageBody.pb.h"

#include <QtTest>

namespace {

RoomStateBody::Room room()
{
    RoomStateBody::Room r;
    r.members << RoomStateBody::Member{"aa", "a@x", "k", false} << RoomStateBody::Member{"bb", "b@x", {}, false}
              << RoomStateBody::Member{"cc", "c@x", {}, false};
    r.moderators << "aa";
    r.ttl = 3600;
    return r;
}

RoomRecovery::Event goodEvent()
{
    return {QString(32, 'm'), QString(32, 'a'), QString(32, 'u'), 1700000000, 4002, QByteArray(32, 'k')};
}

} // namespace

class tst_ControlMessages : public QObject
{
    Q_OBJECT

private slots:
    void kindTable_data();
    void kindTable();
    void namesBack_data();
    void namesBack();
    void classifyUpdate_data();
    void classifyUpdate();
    void classifyRejects();
    void changeBits();
    void changesFromWire();
    void writeAndCheck_data();
    void writeAndCheck();
    void readUpdate();
    void recoveryResponse_data();
    void recoveryResponse();
    void recoveryFetchWindow();
    void attributesStopAtMissing();
    void vaultActions();
    void deleteAcceptance_data();
    void deleteAcceptance();
};

void tst_ControlMessages::kindTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("typeCode");  // 0: carried by no message
    QTest::newRow("1") << 1 << "create room" << 4001;
    QTest::newRow("2") << 2 << "edit room members" << 4002;
    QTest::newRow("3") << 3 << "leave room" << 4003;
    QTest::newRow("4") << 4 << "edit room settings" << 4004;
    QTest::newRow("5 name only, reads unknown") << 5 << "UNKNOWN CONTROL MESSAGE" << 0;
    QTest::newRow("6") << 6 << "delete room" << 4005;
    QTest::newRow("7") << 7 << "recall/delete message" << 4011;
    QTest::newRow("8") << 8 << "room key request" << 4015;
    QTest::newRow("9") << 9 << "room key response" << 4016;
    QTest::newRow("10") << 10 << "recovery request" << 4006;
    QTest::newRow("11") << 11 << "recovery response" << 4007;
    QTest::newRow("12") << 12 << "history request" << 0;
    QTest::newRow("13") << 13 << "history response" << 0;
    QTest::newRow("14") << 14 << "message attibutes" << 4012;
    QTest::newRow("15") << 15 << "sync msgs attributes request" << 4013;
    QTest::newRow("16") << 16 << "modify private property" << 4014;
    QTest::newRow("17 data retention") << 17 << "UNKNOWN CONTROL MESSAGE" << 4999;
    QTest::newRow("18") << 18 << "identity warning" << 5000;
    QTest::newRow("19") << 19 << "modify notification info" << 4017;
    QTest::newRow("20 not in table") << 20 << "UNKNOWN CONTROL MESSAGE" << 0;
    QTest::newRow("0") << 0 << "UNKNOWN CONTROL MESSAGE" << 0;
}

void tst_ControlMessages::kindTable()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(int, typeCode);
    QCOMPARE(ControlKinds::name(kind), name);
    QCOMPARE(ControlKinds::typeCode(kind).value_or(0), typeCode);
    if (typeCode) {
        QCOMPARE(ControlKinds::kindForTypeCode(typeCode), kind);
        QCOMPARE(ControlKinds::nameForTypeCode(typeCode), name);
    }
}

void tst_ControlMessages::namesBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("create room") << "create room" << 1;
    QTest::newRow("getcontext") << "getcontext" << 5;
    QTest::newRow("history response") << "history response" << 13;
    QTest::newRow("misspelt attributes as stored") << "message attibutes" << 14;
    QTest::newRow("correct spelling is unknown") << "message attributes" << 0;
    QTest::newRow("case differs") << "Create Room" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("the unknown name") << "UNKNOWN CONTROL MESSAGE" << 0;
}

void tst_ControlMessages::namesBack()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(ControlKinds::fromName(name), kind);
    QCOMPARE(ControlKinds::nameForTypeCode(4999), QStringLiteral("UNKNOWN CONTROL MESSAGE"));
    QCOMPARE(ControlKinds::nameForTypeCode(4010), QStringLiteral("UNKNOWN CONTROL MESSAGE"));
}

void tst_ControlMessages::classifyUpdate_data()
{
    QTest::addColumn<bool>("justCreated");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("kind");
    QTest::newRow("created") << true << 1 << 0 << 1;
    QTest::newRow("one added") << false << 1 << 0 << 2;
    QTest::newRow("one removed") << false << 0 << 1 << 2;
    QTest::newRow("no lists: settings, whatever changes says") << false << 0 << 0 << 4;
}

void tst_ControlMessages::classifyUpdate()
{
    QFETCH(bool, justCreated);
    QFETCH(int, added);
    QFETCH(int, deleted);
    QFETCH(int, kind);
    MessageBody body;
    auto *state = body.mutable_control()->mutable_update();
    state->set_justcreated(justCreated);
    for (int i = 0; i < added; ++i)
        state->add_addedmembers("x");
    for (int i = 0; i < deleted; ++i)
        state->add_deletedmembers("y");
    state->add_changes(MessageBody_Control_Settings::MASTERS);
    QCOMPARE(ControlKinds::classify(body), kind);
}

void tst_ControlMessages::classifyRejects()
{
    MessageBody text;
    text.mutable_text();
    QCOMPARE(ControlKinds::classify(text), 0);
    MessageBody none;
    none.mutable_control();
    QCOMPARE(ControlKinds::classify(none), 0);
    MessageBody sync;
    sync.mutable_control()->mutable_messageattributessyncrequest();
    QCOMPARE(ControlKinds::classify(sync), 0);
    MessageBody warning;
    ControlKinds::writeIdentityWarning(&warning, "m@x", "x");
    QCOMPARE(ControlKinds::classify(warning), int(ControlKinds::IdentityWarning));
    QCOMPARE(warning.control().identitywarning().type(), MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED);
}

void tst_ControlMessages::changeBits()
{
    RoomChangeSet set;
    QVERIFY(!set.setTtl(30));
    QVERIFY(!set.has(RoomChangeSet::Ttl));
    QVERIFY(set.setTtl(60));
    QCOMPARE(set.ttl(), quint64(60));
    set.setBor(0);
    set.setTagsChanged();
    set.setModeratorsChanged();
    set.setDesc("d");
    QCOMPARE(set.bits(), quint32(2 | 32 | 128 | 1 | 8));
    using S = MessageBody_Control_Settings;
    QCOMPARE(set.identifiers(), (QVector<int>{S::TTL, S::BOR, S::DESC, S::MASTERS, S::TDFTAGS}));
    QCOMPARE(RoomChangeSet::createRoomIdentifiers(), (QVector<int>{0, 1, 2, 3, 5}));
}

void tst_ControlMessages::changesFromWire()
{
    // changes holding 7 (cover image), 42 (unknown) and 0: only the TTL bit.
    // 42 does not parse into the closed enum; it stays an unknown field.
    const QByteArray bytes = QByteArray::fromHex("22080a06" "3007" "302a" "3000");
    MessageBody body;
    QVERIFY(MessageBodyCodec::parse(bytes, &body));
    const auto set = RoomChangeSet::fromIdentifiers(body.control().update().changes());
    QCOMPARE(set.bits(), quint32(RoomChangeSet::Ttl));
    google::protobuf::RepeatedField<int> received;
    received.Add(MessageBody_Control_Settings::MEETINGINFO);
    received.Add(MessageBody_Control_Settings::FILEVAULT);
    const auto meeting = RoomChangeSet::fromIdentifiers(received);
    QCOMPARE(meeting.bits(), quint32(RoomChangeSet::MeetingInfo | RoomChangeSet::FileVault));
}

void tst_ControlMessages::writeAndCheck_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("moderator");
    QTest::addColumn<quint64>("ttl");
    QTest::addColumn<bool>("memberChange");
    QTest::addColumn<bool>("changeBit");
    QTest::addColumn<bool>("ok");
    QTest::newRow("create room") << 1 << true << quint64(3600) << false << false << true;
    QTest::newRow("create room without moderator") << 1 << false << quint64(3600) << false << false << false;
    QTest::newRow("create room with negative ttl") << 1 << true << quint64(0x80000000u) << false << false << false;
    QTest::newRow("members with a change") << 2 << true << quint64(0) << true << false << true;
    QTest::newRow("members without a change") << 2 << true << quint64(0) << false << true << false;
    QTest::newRow("settings with a bit") << 4 << true << quint64(0) << false << true << true;
    QTest::newRow("settings without a bit") << 4 << true << quint64(0) << false << false << false;
    QTest::newRow("leave is no room-state kind") << 3 << true << quint64(0) << false << true << false;
}

void tst_ControlMessages::writeAndCheck()
{
    QFETCH(int, kind);
    QFETCH(bool, moderator);
    QFETCH(quint64, ttl);
    QFETCH(bool, memberChange);
    QFETCH(bool, changeBit);
    QFETCH(bool, ok);
    auto r = room();
    if (!moderator)
        r.moderators.clear();
    r.ttl = ttl;
    RoomChangeSet changes;
    if (changeBit)
        changes.setTitle("t");
    RoomStateBody::MemberChange mc;
    if (memberChange)
        mc.deleted << "cc";
    MessageBody body;
    RoomStateBody::write(&body, kind, r, changes, mc);
    QCOMPARE(RoomStateBody::checkBeforeSend(body, kind, changes), ok);
    const auto &state = body.control().update();
    QVERIFY(state.has_justcreated());
    QVERIFY(body.has_ishidden() && !body.ishidden());
    QVERIFY(state.settings().has_bor() && state.settings().has_desc());
    if (kind == 2) {
        QVERIFY(state.has_readded());
        // A removed member is listed as removed, not as active.
        QCOMPARE(state.activemembers_size(), memberChange ? 2 : 3);
    } else {
        QVERIFY(!state.has_readded());
        QCOMPARE(state.changes_size(), kind == 1 ? 5 : kind == 4 ? changes.identifiers().size() : 0);
    }
    QVERIFY(!state.has_roomversion());
}

void tst_ControlMessages::readUpdate()
{
    MessageBody_Control_State state;
    state.add_activemembers()->set_idhash("aa");
    auto *mod = state.add_activemembers();
    mod->set_idhash("bb");
    mod->set_master(true);
    state.mutable_settings()->set_bor(0x80000001ULL);
    state.mutable_settings()->set_ttl(86400);
    state.add_addedmembers("x");
    state.add_addedmembers("y");
    state.add_addedmembers("x");
    state.add_deletedmembers("z");
    state.add_deletedmembers("z");
    state.set_roomversion(7);
    state.set_roomkey("secret");
    auto *vault = state.mutable_filevaultinfo();
    vault->set_guid("g");
    for (int i = 0; i < 3; ++i)
        vault->add_action()->set_name(QStringLiteral("n%1").arg(i).toStdString());
    const auto r = RoomStateBody::read(state);
    QCOMPARE(r.moderators, QStringList{"bb"});
    QCOMPARE(*r.bor, 0);
    QCOMPARE(*r.ttl, 86400);
    QVERIFY(!r.title && !r.desc);
    QCOMPARE(r.added, (QStringList{"x", "y"}));
    QCOMPARE(r.deleted, QStringList{"z"});
    QVERIFY(r.vault && r.vault->guid == QLatin1String("g"));
    const auto info = VaultInfo::read(*vault);
    QVERIFY(info.guid && !info.key);
    QCOMPARE(info.firstAction->name, QStringLiteral("n0"));
}

void tst_ControlMessages::recoveryResponse_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << QByteArray() << true;
    QTest::newRow("type 4005") << QByteArray("type") << false;
    QTest::newRow("short msgid") << QByteArray("msgid") << false;
    QTest::newRow("unknown sender \"0\"") << QByteArray("sender") << false;
    QTest::newRow("short key") << QByteArray("key") << false;
    QTest::newRow("zero timestamp") << QByteArray("time") << false;
}

void tst_ControlMessages::recoveryResponse()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, valid);
    RoomRecovery::Event bad = goodEvent();
    if (fault == "type")
        bad.type = 4005;
    else if (fault == "msgid")
        bad.msgId.chop(1);
    else if (fault == "sender")
        bad.senderUser = bad.senderApp = QStringLiteral("0");
    else if (fault == "key")
        bad.key.chop(1);
    else if (fault == "time")
        bad.timestamp = 0;
    QCOMPARE(RoomRecovery::isValid(bad), valid);

    RoomRecovery::Event other = goodEvent();
    other.type = 4001;
    MessageBody body;
    RoomRecovery::writeResponse(&body, {other, bad, goodEvent()});
    QVERIFY(body.has_ishidden() && !body.ishidden());
    QVERIFY(body.control().recoveryresponse().responses(0).has_key());
    MessageBody parsed;
    QVERIFY(MessageBodyCodec::parse(MessageBodyCodec::serialize(body), &parsed));
    // One invalid entry is skipped; the others still count.
    const auto events = RoomRecovery::read(parsed.control().recoveryresponse(), "me@x");
    QCOMPARE(events.size(), valid ? 3 : 2);
    QCOMPARE(events.first().type, quint32(4001));
}

void tst_ControlMessages::recoveryFetchWindow()
{
    auto a = goodEvent();
    a.timestamp = 100;
    auto b = goodEvent();
    b.timestamp = 200;
    QCOMPARE(RoomRecovery::toFetch({a, b}, std::nullopt).size(), 2);
    QCOMPARE(RoomRecovery::toFetch({a, b}, 200).size(), 1);
    QCOMPARE(RoomRecovery::toFetch({a, b}, 201).size(), 0);
    MessageBody_Control_StateRecoveryResponse onlyRef;
    onlyRef.mutable_refresponse()->set_msgid("x");
    QVERIFY(RoomRecovery::read(onlyRef, {}).isEmpty());
}

void tst_ControlMessages::attributesStopAtMissing()
{
    MessageBody body;
    MessageAttributes::write(&body, {{"A", true}, {"B", true}, {"C", true}});
    QVERIFY(!body.control().messageattributesmsg().has_chatid());
    QStringList starred;
    auto set = [&](const MessageAttributes::Entry &e) {
        if (e.messageId == QLatin1String("B"))
            return false;
        starred << e.messageId;
        return true;
    };
    QCOMPARE(MessageAttributes::apply(body, true, set), 1);
    QCOMPARE(starred, QStringList{"A"});
    QCOMPARE(MessageAttributes::apply(body, false, set), 0);
}

void tst_ControlMessages::vaultActions()
{
    VaultInfo::Action move;
    move.action = MessageBody_Control_FileMgtAction::MOVE;
    move.target = MessageBody_Control_FileMgtAction::FILE;
    move.name = "a.txt";
    move.originPath = "old";
    MessageBody_Control_FileMgtAction wire;
    VaultInfo::writeAction(&wire, move);
    QVERIFY(wire.has_originpath() && wire.has_path() && wire.has_action() && wire.has_target());
    QVERIFY(!wire.has_oldname() && !wire.has_fileguid() && !wire.has_modifiedtimestamp());
    VaultInfo::Action rename = move;
    rename.action = MessageBody_Control_FileMgtAction::RENAME;
    rename.target = 0;
    MessageBody_Control_FileMgtAction renamed;
    VaultInfo::writeAction(&renamed, rename);
    QVERIFY(!renamed.has_originpath());
    QVERIFY(renamed.has_target() && renamed.target() == MessageBody_Control_FileMgtAction::UNKNOWN_TARGET);
}

void tst_ControlMessages::deleteAcceptance_data()
{
    QTest::addColumn<bool>("recall");
    QTest::addColumn<bool>("fromSelf");
    QTest::addColumn<bool>("owns");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("delete from self") << false << true << false << true;
    QTest::newRow("delete from another member") << false << false << true << false;
    QTest::newRow("recall by the sender") << true << false << true << true;
    QTest::newRow("recall by someone else") << true << true << false << false;
}

void tst_ControlMessages::deleteAcceptance()
{
    QFETCH(bool, recall);
    QFETCH(bool, fromSelf);
    QFETCH(bool, owns);
    QFETCH(bool, accepted);
    QCOMPARE(DeleteRequest::accept(recall, fromSelf, owns), accepted);
    MessageBody body;
    DeleteRequest::write(&body, "m", recall, MessageBodyCodec::chatIdFor("S42"));
    QVERIFY(body.control().deletemsgrequest().has_isrecallmsg());
    QCOMPARE(body.control().deletemsgrequest().chatid(), std::string("42"));
}

QTEST_GUILESS_MAIN(tst_ControlMessages)
#include "tst_ControlMessages.moc"
