// Chats among devices of the stand-in library on one in-process hub: creation,
// members, messages, refused input, concurrent commits and failure kinds.

#include "MlsTestNetwork.h"

#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

using namespace mlstest;

class tst_MlsGroup : public QObject
{
    Q_OBJECT

private slots:
    void threeClientRoom();
    void policyMasks_data();
    void policyMasks();
    void tamperedInputIsRefused_data();
    void tamperedInputIsRefused();
    void twoCommitsInOneEpochBothApply();
    void serverRemoval();
    void failureKinds_data();
    void failureKinds();
};

namespace {

std::string syncText(Device &d, const std::string &chat)
{
    return d.client->sync_chat(chat).value_or("none");
}

std::string rolesOf(const ChatDescription &description, const std::string &user)
{
    for (const RosterEntry &e : description.roster) {
        if (e.user.user_id == user)
            return e.roles.empty() ? "" : e.roles.front();
    }
    return "absent";
}

} // namespace

void tst_MlsGroup::threeClientRoom()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());

    const std::string room = net.createChat(a, DefaultChatPolicyId::Room, {&b}, "Secret plans");
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    QTRY_COMPARE(a.post->outcomes("completed").size(), std::size_t(1));
    // The creator learns of the chat first, then of the completed action.
    const std::vector<Recorded> aEvents = a.post->all();
    QCOMPARE(aEvents.front().what, std::string("message"));
    QCOMPARE(a.post->outcomes("completed").front().upload_id, room);

    for (Device *d : {&a, &b}) {
        const Message created = d->post->messages("Created").front();
        const auto &event = std::get<Created>(created.kind);
        QCOMPARE(created.chat_id, room);
        QCOMPARE(event.id, room);
        QCOMPARE(event.description.chat_type, std::uint16_t(2));
        QCOMPARE(rolesOf(event.description, "alice"), std::string("moderator"));
        QCOMPARE(rolesOf(event.description, "bob"), std::string("roomMember"));
        QCOMPARE(event.sender.user_id, std::string("alice"));
        QCOMPARE(text(*d->client->get_metadata(room, "title")), std::string("Secret plans"));
        QCOMPARE(text(*d->client->get_metadata(room, "ttl")), std::string("86400"));
    }
    QCOMPARE(maskOf(a.client->allowed_chat_actions(room)), std::uint64_t(511));
    QCOMPARE(maskOf(b.client->allowed_chat_actions(room)), std::uint64_t(24));

    // A message from before carol joins.
    a.client->send_message(room, "early-1", bytes("before carol"), std::nullopt);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
    const Envelope early = *lastEnvelope(*net.hub, EnvelopeKind::Application, room);

    const std::string addUpload = a.client->add_users(room, {{"carol", std::nullopt}});
    QTRY_COMPARE(c.post->messages("Joined").size(), std::size_t(1));
    QTRY_COMPARE(b.post->stateUpdates().size(), std::size_t(1));
    QTRY_VERIFY(!a.post->outcomes("completed").empty()
                && a.post->outcomes("completed").back().upload_id == addUpload);
    const Message ownCopy = a.post->messages("ChatEvent").back();
    QCOMPARE(std::get<ChatEventNotice>(ownCopy.kind).upload_id, std::optional<std::string>(addUpload));
    const StateUpdate added = b.post->stateUpdates().front();
    QCOMPARE(std::get<UsersAdded>(added.items.front().update).users.front().user_id,
             std::string("carol"));
    QVERIFY(net.settle());
    QCOMPARE(syncText(b, room), syncText(a, room));
    QCOMPARE(syncText(c, room), syncText(a, room));
    QVERIFY(syncText(a, room).rfind("epoch 2 ", 0) == 0);

    // The early message is not for carol.
    const std::size_t carolBefore = c.post->size();
    c.client->handle_switchboard_message(delivered(early));
    QCOMPARE(c.post->size(), carolBefore);

    a.client->send_message(room, "msg-2", bytes("hello both"), std::nullopt);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(2));
    QTRY_COMPARE(c.post->chatMessages().size(), std::size_t(1));
    QCOMPARE(text(b.post->chatMessages().back().message), std::string("hello both"));
    QCOMPARE(text(c.post->chatMessages().back().message), std::string("hello both"));
    QCOMPARE(c.post->chatMessages().back().sender.user_id, std::string("alice"));
    QTRY_COMPARE(a.post->messages("Confirmation").size(), std::size_t(2));
    QCOMPARE(std::get<Confirmation>(a.post->messages("Confirmation").back().kind).upload_id,
             std::string("msg-2"));

    a.client->remove_users(room, {{"bob", net.host}});
    QTRY_COMPARE(b.post->messages("ChatDeleted").size(), std::size_t(1));
    const std::vector<Message> bobEvents = b.post->messages("ChatEvent");
    const StateUpdate removal = b.post->stateUpdates().back();
    QCOMPARE(std::get<UsersRemoved>(removal.items.front().update).users.front().user.user_id,
             std::string("bob"));
    QVERIFY(std::holds_alternative<ChatDeletedKind>(
        std::get<ChatDeleted>(b.post->messages("ChatDeleted").front().kind).event));
    QCOMPARE(b.client->sync_chat(room), std::optional<std::string>());
    QVERIFY(net.settle());

    a.client->send_message(room, "msg-3", bytes("only carol"), std::nullopt);
    QTRY_COMPARE(c.post->chatMessages().size(), std::size_t(2));
    const Envelope late = *lastEnvelope(*net.hub, EnvelopeKind::Application, room);
    const std::size_t bobBefore = b.post->size();
    b.client->handle_switchboard_message(delivered(late));
    QCOMPARE(b.post->size(), bobBefore);
    QVERIFY(!a.post->overlapped && !b.post->overlapped && !c.post->overlapped);
}

void tst_MlsGroup::serverRemoval()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());
    const std::string room = net.createChat(a, DefaultChatPolicyId::Room, {&b, &c});
    QTRY_COMPARE(c.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());
    const std::uint64_t epoch = net.hub->epochOf(room);

    QVERIFY(!net.hub->removeByServer(room, "dave"));
    QVERIFY(!net.hub->removeByServer("no-such-chat", "bob"));

    net.hub->holdDeliveries();
    QVERIFY(net.hub->removeByServer(room, "bob"));
    const Envelope notice = *lastEnvelope(*net.hub, EnvelopeKind::ServerRemoval, room);

    // Only the service's own signature over the notice as sent takes anyone out.
    const std::string carolBefore = syncText(c, room);
    const std::size_t carolEvents = c.post->size();
    const std::vector<std::function<void(Envelope &)>> tampered = {
        [](Envelope &e) { e.signature[e.signature.size() - 3] ^= 0x01; },
        [&](Envelope &e) { e.route = {{c.mls()->clientId(), "carol"}}; },
        [](Envelope &e) { e.epoch += 1; },
        [](Envelope &e) { e.signature.clear(); },
    };
    for (const auto &change : tampered) {
        Envelope e = notice;
        change(e);
        c.client->handle_switchboard_message(delivered(e));
        QCOMPARE(syncText(c, room), carolBefore);
        QCOMPARE(c.post->size(), carolEvents);
    }

    net.hub->releaseDeliveries();
    QTRY_COMPARE(b.post->messages("ChatDeleted").size(), std::size_t(1));
    const StateUpdate told = b.post->stateUpdates().back();
    QCOMPARE(int(told.items.front().sender.kind), int(SenderKind::Server));
    const RemovedUser bob = std::get<UsersRemoved>(told.items.front().update).users.front();
    QCOMPARE(bob.user.user_id, std::string("bob"));
    QCOMPARE(bob.removal_kind, std::uint32_t(1));
    QCOMPARE(b.client->sync_chat(room), std::optional<std::string>());

    // The first remaining device re-keys the chat without bob; the others
    // see the removal as the service's.
    QVERIFY(net.settle());
    QCOMPARE(net.hub->epochOf(room), epoch + 1);
    QCOMPARE(syncText(c, room), syncText(a, room));
    for (Device *d : {&a, &c}) {
        const StateUpdate update = d->post->stateUpdates().back();
        QCOMPARE(update.committer.user_id, std::string("alice"));
        QCOMPARE(int(update.items.front().sender.kind), int(SenderKind::Server));
        const auto &removed = std::get<UsersRemoved>(update.items.front().update).users;
        QCOMPARE(removed.size(), std::size_t(1));
        QCOMPARE(removed.front().user.user_id, std::string("bob"));
        QCOMPARE(removed.front().removal_kind, std::uint32_t(1));
    }

    // A replayed notice changes nothing; bob reads nothing of what follows.
    const std::size_t carolAfter = c.post->size();
    c.client->handle_switchboard_message(delivered(notice));
    QCOMPARE(c.post->size(), carolAfter);
    const std::size_t bobBefore = b.post->size();
    a.client->send_message(room, "after", bytes("without bob"), std::nullopt);
    QTRY_COMPARE(c.post->chatMessages().size(), std::size_t(1));
    b.client->handle_switchboard_message(
        delivered(*lastEnvelope(*net.hub, EnvelopeKind::Application, room)));
    QVERIFY(net.settle());
    QCOMPARE(b.post->size(), bobBefore);
}

void tst_MlsGroup::policyMasks_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<quint64>("creatorMask");
    QTest::addColumn<quint64>("otherMask");
    QTest::addColumn<int>("chatType");
    QTest::newRow("room") << 2 << quint64(511) << quint64(24) << 2;
    QTest::newRow("group") << 3 << quint64(473) << quint64(473) << 3;
    QTest::newRow("one-to-one") << 1 << quint64(148) << quint64(148) << 1;
}

void tst_MlsGroup::policyMasks()
{
    QFETCH(int, policy);
    QFETCH(quint64, creatorMask);
    QFETCH(quint64, otherMask);
    QFETCH(int, chatType);
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    const std::string chat = net.createChat(a, DefaultChatPolicyId(policy), {&b});
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    QCOMPARE(std::get<Created>(b.post->messages("Created").front().kind).description.chat_type,
             std::uint16_t(chatType));
    QTRY_COMPARE(quint64(maskOf(a.client->allowed_chat_actions(chat))), creatorMask);
    QCOMPARE(quint64(maskOf(b.client->allowed_chat_actions(chat))), otherMask);
}

void tst_MlsGroup::tamperedInputIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("control: message untouched") << "none";
    QTest::newRow("control: commit untouched") << "commit-none";
    QTest::newRow("ciphertext byte flipped") << "ciphertext";
    QTest::newRow("signature byte flipped") << "signature";
    QTest::newRow("epoch changed") << "epoch";
    QTest::newRow("sender changed") << "sender";
    QTest::newRow("message tag byte flipped") << "tag";
    QTest::newRow("replayed message") << "replay";
    QTest::newRow("commit tag byte flipped") << "commit-tag";
    QTest::newRow("commit by a member without the right") << "forged-commit";
}

void tst_MlsGroup::tamperedInputIsRefused()
{
    QFETCH(QString, change);
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());
    const std::string room = net.createChat(a, DefaultChatPolicyId::Room, {&b, &c});
    QTRY_COMPARE(c.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());
    // Carol does not get the message from the hub; the test hands it to her.
    net.hub->dropNext(c.mls()->clientId(), 1);
    a.client->send_message(room, "m-1", bytes("original"), std::nullopt);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
    QVERIFY(net.settle());
    QCOMPARE(c.post->chatMessages().size(), std::size_t(0));

    const std::string before = syncText(c, room);
    const std::size_t eventsBefore = c.post->size();
    Envelope e = *lastEnvelope(*net.hub, EnvelopeKind::Application, room);
    if (change == "ciphertext")
        e.ciphertext[0] ^= 0x01;
    else if (change == "signature")
        e.signature[e.signature.size() - 3] ^= 0x01;
    else if (change == "epoch")
        e.epoch += 1;
    else if (change == "sender")
        e.sender = b.mls()->clientId();
    else if (change == "tag")
        e.ciphertext[e.ciphertext.size() - 1] ^= 0x01;
    else if (change == "replay")
        c.client->handle_switchboard_message(delivered(e)); // the first copy is read
    else if (change == "commit-tag" || change == "commit-none") {
        net.hub->dropNext(c.mls()->clientId(), 1);
        a.client->update_chat_details(room, ChatDetailsUpdate{std::string("new title"), {}, {}, {}});
        QVERIFY(net.settle());
        e = *lastEnvelope(*net.hub, EnvelopeKind::Commit, room);
        // Carol never got it; handed to her with a changed tag, it is refused.
        QCborMap map = QCborValue::fromCbor(QByteArray(reinterpret_cast<const char *>(e.ciphertext.data()),
                                                       qsizetype(e.ciphertext.size())))
                           .toMap();
        QByteArray tag = map[4].toByteArray();
        if (change == "commit-tag")
            tag[0] = char(tag[0] ^ 0x01);
        map[4] = tag;
        const QByteArray encoded = map.toCborValue().toCbor();
        e.ciphertext = Bytes(encoded.begin(), encoded.end());
    } else if (change == "forged-commit") {
        b.mls()->skipRoleChecksForTesting(true);
        b.client->update_chat_details(room, ChatDetailsUpdate{std::string("forged"), {}, {}, {}});
        QTRY_VERIFY(lastEnvelope(*net.hub, EnvelopeKind::Commit, room).has_value());
        QVERIFY(net.settle());
        QCOMPARE(syncText(c, room), before);
        QCOMPARE(c.post->size(), eventsBefore);
        QCOMPARE(text(c.client->get_metadata(room, "title").value_or(bytes("none"))),
                 std::string("none"));
        return;
    }
    const std::string stateBefore = syncText(c, room);
    const std::size_t countBefore = c.post->size();
    c.client->handle_switchboard_message(delivered(e));
    if (change == "none") {
        QCOMPARE(c.post->chatMessages().size(), std::size_t(1));
        QCOMPARE(text(c.post->chatMessages().front().message), std::string("original"));
        return;
    }
    if (change == "commit-none") {
        QCOMPARE(c.post->stateUpdates().size(), std::size_t(1));
        QVERIFY(syncText(c, room) != stateBefore);
        return;
    }
    QCOMPARE(c.post->size(), countBefore);
    QCOMPARE(syncText(c, room), stateBefore);
}

void tst_MlsGroup::twoCommitsInOneEpochBothApply()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b, &c});
    QTRY_COMPARE(c.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());

    const std::uint64_t epoch = net.hub->epochOf(group);
    net.hub->holdDeliveries();
    const std::string fromA =
        a.client->update_chat_details(group, ChatDetailsUpdate{std::string("from alice"), {}, {}, {}});
    QTRY_COMPARE(net.hub->epochOf(group), epoch + 1);
    const std::string fromC = c.client->update_chat_details(
        group, ChatDetailsUpdate{{}, std::string("from carol"), {}, {}});
    // Carol's commit names the same base epoch and is lost; she retries once
    // alice's commit reaches her.
    QTest::qWait(200);
    net.hub->releaseDeliveries();
    QTRY_COMPARE(net.hub->epochOf(group), epoch + 2);
    QVERIFY(net.settle());
    for (Device *d : {&a, &b, &c}) {
        QCOMPARE(text(*d->client->get_metadata(group, "title")), std::string("from alice"));
        QCOMPARE(text(*d->client->get_metadata(group, "description")), std::string("from carol"));
        QCOMPARE(syncText(*d, group), syncText(a, group));
    }
    QTRY_VERIFY(!c.post->outcomes("completed").empty());
    QCOMPARE(c.post->outcomes("completed").back().upload_id, fromC);
    QCOMPARE(a.post->outcomes("completed").back().upload_id, fromA);
    QVERIFY(c.post->outcomes("failed").empty());
}

void tst_MlsGroup::failureKinds_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("kind");
    QTest::newRow("0 users without key packages") << "add-nobody" << 0;
    QTest::newRow("1 one-to-one peer without key packages") << "dm-nobody" << 1;
    QTest::newRow("2 commit lost twice") << "lose-twice" << 2;
    QTest::newRow("3 repeated upload id") << "same-upload" << 3;
    QTest::newRow("4 missing required item") << "missing-lock" << 4;
    QTest::newRow("5 no delivery") << "unreachable" << 5;
    QTest::newRow("6 rate limit") << "rate-limit" << 6;
    QTest::newRow("7 other") << "refused" << 7;
}

void tst_MlsGroup::failureKinds()
{
    QFETCH(QString, cause);
    QFETCH(int, kind);
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b});
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());

    std::string upload;
    if (cause == "add-nobody") {
        upload = a.client->add_users(group, {{"nobody", std::nullopt}});
    } else if (cause == "dm-nobody") {
        upload = a.client->create_chat(DefaultChatPolicyId::OneToOne,
                                       {{"nobody", std::vector<Role>{RoleOneToOnePeer{}}}},
                                       ChatDetails{}).upload_id;
    } else if (cause == "lose-twice") {
        net.hub->loseNextCommits(2);
        upload = a.client->update_chat_details(group, ChatDetailsUpdate{std::string("t"), {}, {}, {}});
    } else if (cause == "same-upload") {
        a.client->send_message(group, "same", bytes("one"), std::nullopt);
        QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
        a.client->send_message(group, "same", bytes("two"), std::nullopt);
        upload = "same";
    } else if (cause == "missing-lock") {
        upload = a.client->create_chat_with_metadata_and_lock(
                              DefaultChatPolicyId::Group, {{"bob", std::nullopt}}, ChatDetails{}, {},
                              "mls_migration_vgroupId")
                     .upload_id;
    } else {
        if (cause == "unreachable")
            net.hub->setUnreachable(true);
        else if (cause == "rate-limit")
            net.hub->setRateLimited(true);
        else
            net.hub->refuseNext(1, "refused for the test");
        a.client->send_message(group, "blocked", bytes("x"), std::nullopt);
        upload = "blocked";
    }
    QTRY_COMPARE(a.post->outcomes("failed").size(), std::size_t(1));
    const Recorded failed = a.post->outcomes("failed").front();
    QCOMPARE(failed.upload_id, upload);
    QCOMPARE(int(failed.failure.index()), kind);
    if (kind == 0)
        QCOMPARE(std::get<UsersWithoutKeyPackages>(failed.failure).users,
                 std::vector<std::string>{"nobody"});
}

QTEST_GUILESS_MAIN(tst_MlsGroup)
#include "tst_mls_group.moc"
