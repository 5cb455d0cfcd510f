// The scripted fake that tests of the program inject in place of the library.

#include "EventBuilders.h"
#include "ScriptedBootstrap.h"
#include "ScriptedClient.h"

#include "MlsTestNetwork.h"

#include <QTest>

using namespace KorvoMlsSdk;
using namespace KorvoMlsSdk::testing;
using mlstest::Recorder;

class tst_ScriptedClient : public QObject
{
    Q_OBJECT

private slots:
    void recordsCalls_data();
    void recordsCalls();
    void scriptedResultsAndThrows();
    void callbacksInlineAndFromOwnThread();
    void bootstrapThrowsFirstCalls();
    void buildersFillEveryEvent_data();
    void buildersFillEveryEvent();
};

namespace {

using Call = std::function<void(ScriptedClient &)>;

} // namespace

Q_DECLARE_METATYPE(Call)

void tst_ScriptedClient::recordsCalls_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("answer");

    QTest::newRow("create_chat")
        << Call([](ScriptedClient &c) {
               c.create_chat(DefaultChatPolicyId::Room,
                             {{"alice", std::vector<Role>{RoleModerator{}}}, {"bob", std::nullopt}},
                             ChatDetails{std::string("T"), std::nullopt, 60, 5u});
           })
        << "create_chat(2, [alice(0), bob], {title=T, description=-, ttl=60, bor=5})" << "";
    QTest::newRow("create_chat_with_metadata_and_lock")
        << Call([](ScriptedClient &c) {
               c.create_chat_with_metadata_and_lock(
                   DefaultChatPolicyId::OneToOne, {{"bob", std::vector<Role>{RoleOneToOnePeer{}}}},
                   ChatDetails{std::nullopt, std::nullopt, 0, std::nullopt},
                   {ChatMetadataItem{"mls_migration_vgroupId", {0x41}, {"mls_migration"}, 1}},
                   "mls_migration_vgroupId");
           })
        << "create_chat_with_metadata_and_lock(1, [bob(3)], {title=-, description=-, ttl=0, "
           "bor=-}, [mls_migration_vgroupId=41 kind=1 lists=mls_migration], mls_migration_vgroupId)"
        << "";
    QTest::newRow("add_users")
        << Call([](ScriptedClient &c) { c.add_users("chat-9", {{"carol", std::nullopt}}); })
        << "add_users(chat-9, [carol])" << "upload-1";
    QTest::newRow("remove_users")
        << Call([](ScriptedClient &c) { c.remove_users("chat-9", {{"bob", "example.org"}}); })
        << "remove_users(chat-9, [bob#example.org])" << "upload-1";
    QTest::newRow("set_user_role")
        << Call([](ScriptedClient &c) { c.set_user_role("chat-9", {{"bob", "d"}}, "moderator"); })
        << "set_user_role(chat-9, [bob#d], moderator)" << "upload-1";
    QTest::newRow("update_chat_details")
        << Call([](ScriptedClient &c) {
               c.update_chat_details("chat-9", ChatDetailsUpdate{std::nullopt, std::string("D"), 60u,
                                                                 std::nullopt});
           })
        << "update_chat_details(chat-9, {title=-, description=D, ttl=60, bor=-})" << "upload-1";
    QTest::newRow("delete_metadata")
        << Call([](ScriptedClient &c) { c.delete_metadata("chat-9", {"bor"}, std::string("bob")); })
        << "delete_metadata(chat-9, [bor], bob)" << "upload-1";
    QTest::newRow("send_message")
        << Call([](ScriptedClient &c) { c.send_message("chat-9", "u-7", {0x01, 0xff}, std::nullopt); })
        << "send_message(chat-9, u-7, 01ff, -)" << "";
    QTest::newRow("migrate_chat")
        << Call([](ScriptedClient &c) { c.migrate_chat("chat-9", "Gnew", "Legacy", std::nullopt); })
        << "migrate_chat(chat-9, Gnew, Legacy, -)" << "";
    QTest::newRow("remove_data_retention keeps the key out")
        << Call([](ScriptedClient &c) { c.remove_data_retention(LegacyBackupKey{{1, 2, 3}}); })
        << "remove_data_retention(key(3))" << "";
}

void tst_ScriptedClient::recordsCalls()
{
    QFETCH(Call, call);
    QFETCH(QString, recorded);
    ScriptedClient client(std::make_shared<Recorder>(), "tag");
    call(client);
    QCOMPARE(client.calls().size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(client.calls().front()), recorded);
}

void tst_ScriptedClient::scriptedResultsAndThrows()
{
    ScriptedClient client(std::make_shared<Recorder>(), "tag");
    QCOMPARE(client.create_chat(DefaultChatPolicyId::Group, {}, {}).chat_id, std::string("chat-1"));
    QCOMPARE(client.leave("chat-1"), std::string("upload-2"));
    client.scriptResult("leave", std::string("my-upload"));
    QCOMPARE(client.leave("chat-1"), std::string("my-upload"));
    QCOMPARE(client.leave("chat-1"), std::string("upload-3"));

    client.scriptResult("get_metadata", std::optional<Bytes>(Bytes{'4', '2'}));
    QCOMPARE(client.get_metadata("chat-1", "ttl"), std::optional<Bytes>(Bytes{'4', '2'}));
    QCOMPARE(client.get_metadata("chat-1", "ttl"), std::optional<Bytes>());
    client.scriptResult("allowed_chat_actions",
                        std::vector<ChatAction>{ActionAddUser{}, ActionSendMessage{}});
    QCOMPARE(client.allowed_chat_actions("chat-1").size(), std::size_t(2));
    client.scriptResult("verify_contact_fingerprint", true);
    QVERIFY(client.verify_contact_fingerprint({"bob", "d"}, {1}, std::nullopt, nullptr));

    client.scriptThrow("delete_chat", "library refused", 2);
    for (int i = 0; i < 2; ++i) {
        bool thrown = false;
        try {
            client.delete_chat("chat-1");
        } catch (const std::exception &e) {
            thrown = std::string(e.what()) == "library refused";
        }
        QVERIFY(thrown);
    }
    QCOMPARE(client.delete_chat("chat-1"), std::string("upload-4"));
    // A throwing call is recorded too.
    QCOMPARE(client.calls().size(), std::size_t(11));
}

void tst_ScriptedClient::callbacksInlineAndFromOwnThread()
{
    auto post = std::make_shared<Recorder>();
    ScriptedClient client(post, "tag");
    client.scriptCallback("leave", ScriptedCallback::completed());
    client.scriptCallback("send_message",
                          ScriptedCallback::withMessage(confirmation("chat-1", "u-1", "m-1", 5), true));
    client.scriptCallback("send_message", ScriptedCallback::failed(RateLimited{}, true));

    const std::string upload = client.leave("chat-1");
    // Inline: done before the call returned, on this thread.
    QCOMPARE(post->outcomes("completed").size(), std::size_t(1));
    QCOMPARE(post->outcomes("completed").front().upload_id, upload);
    QCOMPARE(post->outcomes("completed").front().thread, std::this_thread::get_id());

    client.send_message("chat-1", "u-1", {1}, std::nullopt);
    QVERIFY(client.waitForCallbacks());
    QCOMPARE(post->messages("Confirmation").size(), std::size_t(1));
    const auto failed = post->outcomes("failed");
    QCOMPARE(failed.size(), std::size_t(1));
    QCOMPARE(failed.front().upload_id, std::string("u-1"));
    QCOMPARE(int(failed.front().failure.index()), 6);
    QCOMPARE(failed.front().thread, client.callbackThreadId());
    QVERIFY(!post->overlapped);
}

void tst_ScriptedClient::bootstrapThrowsFirstCalls()
{
    ScriptedBootstrap bootstrap(2);
    BootstrapFunction factory = bootstrap.function();
    BootstrapOptions options;
    options.user_id = "alice";
    options.session_id_tag = "s-1";
    auto post = std::make_shared<Recorder>();
    int thrown = 0;
    for (int i = 0; i < 2; ++i) {
        try {
            factory(options, "/tmp/mls", Bytes(32, 1), ServerApiConfiguration{}, post, "", false);
        } catch (const std::runtime_error &) {
            ++thrown;
        }
    }
    QCOMPARE(thrown, 2);
    std::shared_ptr<KorvoSdkClient> client =
        factory(options, "/tmp/mls", Bytes(32, 1), ServerApiConfiguration{}, post, "", false);
    QVERIFY(client);
    QCOMPARE(bootstrap.calls(), 3);
    QCOMPARE(bootstrap.lastClient().get(), client.get());
    QVERIFY(bootstrap.callTexts().front().find("keyBytes=32") != std::string::npos);
}

void tst_ScriptedClient::buildersFillEveryEvent_data()
{
    QTest::addColumn<int>("kindIndex");
    QTest::newRow("kChatCreated") << 0;
    QTest::newRow("kChatJoined") << 1;
    QTest::newRow("kChatRecovered") << 2;
    QTest::newRow("kChatEvent") << 3;
    QTest::newRow("kMessageConfirmation") << 4;
    QTest::newRow("kChatDeleted") << 5;
    QTest::newRow("kChatOutOfSync") << 6;
    QTest::newRow("kServerVersionChanged") << 7;
}

void tst_ScriptedClient::buildersFillEveryEvent()
{
    QFETCH(int, kindIndex);
    const MlsUserDescription alice = user("alice");
    const ChatDescription room = chatDescription(2, {rosterEntry(alice, {"moderator"})});
    const std::vector<Message> built = {
        created("c-1", room, alice, 10),
        joined("c-1", "j-1", room, alice, 11),
        recovered("c-1", room),
        stateUpdate("c-1", "e-1", alice,
                    {updateItem(alice, UsersAdded{{user("bob")}}),
                     updateItem(alice, ChatClosed{}, SenderKind::Server)},
                    {KeyChanged{"bob", "example.org", {1}}}, std::string("u-1"), 12),
        confirmation("c-1", "u-1", "m-1", 13),
        chatDeleted("c-1", ChatMigratedKind{"Gnew", "Legacy", std::nullopt}),
        outOfSync("c-1"),
        serverVersionChanged(4),
    };
    const Message m = stamped(built[std::size_t(kindIndex)], 77, 88);
    QCOMPARE(int(m.kind.index()), kindIndex);
    QCOMPARE(m.read_time_msn->msn, std::uint64_t(88));
    if (kindIndex == 3) {
        const auto &update = std::get<StateUpdate>(std::get<ChatEventNotice>(m.kind).event);
        QCOMPARE(int(update.items[0].update.index()), 0);
        QCOMPARE(int(update.items[1].update.index()), 10);
        QCOMPARE(int(update.items[1].sender.kind), int(SenderKind::Server));
    }
    // Delivered through the fake, the program sees the record unchanged.
    auto post = std::make_shared<Recorder>();
    ScriptedClient client(post, "tag");
    client.scriptCallback("resync_chat", ScriptedCallback::withMessage(m));
    client.resync_chat("c-1");
    QCOMPARE(post->all().size(), std::size_t(1));
    QCOMPARE(int(post->all().front().message.kind.index()), kindIndex);
}

QTEST_GUILESS_MAIN(tst_ScriptedClient)
#include "tst_scripted_client.moc"
