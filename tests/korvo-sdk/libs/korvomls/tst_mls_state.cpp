// A device's sealed state across restarts, damage and wipes, and the outbox switch.

#include "MlsTestNetwork.h"

#include <QFile>
#include <QTest>

using namespace mlstest;

class tst_MlsState : public QObject
{
    Q_OBJECT

private slots:
    void restartContinuesTheEpoch();
    void unreadableStateThrowsStorageError_data();
    void unreadableStateThrowsStorageError();
    void bootstrapNeedsNoDelivery();
    void wipedDeviceIsRecovered();
    void disabledOutboxSendsNothing();
};

void tst_MlsState::restartContinuesTheEpoch()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b});
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    a.client->send_message(group, "m-1", bytes("first"), std::nullopt);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
    QVERIFY(net.settle());
    const std::string before = *b.client->sync_chat(group);

    b.client.reset(); // bob's device stops; the hub keeps what arrives meanwhile
    a.client->send_message(group, "m-2", bytes("while away"), std::nullopt);
    QVERIFY(net.settle());
    net.start(b);
    QCOMPARE(*b.client->sync_chat(group), before);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
    QCOMPARE(text(b.post->chatMessages().front().message), std::string("while away"));

    // Both go on in the same chat after the restart.
    b.client->update_chat_details(group, ChatDetailsUpdate{std::string("after restart"), {}, {}, {}});
    QTRY_VERIFY(!b.post->outcomes("completed").empty());
    QVERIFY(net.settle());
    QCOMPARE(*a.client->sync_chat(group), *b.client->sync_chat(group));
    QCOMPARE(text(*a.client->get_metadata(group, "title")), std::string("after restart"));
}

void tst_MlsState::unreadableStateThrowsStorageError_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("other key bytes") << "key";
    QTest::newRow("truncated file") << "truncate";
    QTest::newRow("byte flipped") << "flip";
    QTest::newRow("empty file") << "empty";
}

void tst_MlsState::unreadableStateThrowsStorageError()
{
    QFETCH(QString, damage);
    Network net;
    Device &a = net.add("alice", "alice-1");
    QVERIFY(net.settle());
    a.client.reset();
    const QString path = QDir(QString::fromStdString(a.dir)).filePath("korvomls.state");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    if (damage == "key") {
        a.key[0] ^= 0x55;
    } else {
        if (damage == "truncate")
            content.chop(content.size() / 2);
        else if (damage == "flip")
            content[content.size() / 2] = char(content[content.size() / 2] ^ 0x01);
        else
            content.clear();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
    }
    bool storageError = false;
    try {
        net.start(a);
    } catch (const StorageError &) {
        storageError = true;
    }
    QVERIFY(storageError);
}

void tst_MlsState::bootstrapNeedsNoDelivery()
{
    QTemporaryDir dir;
    auto post = std::make_shared<Recorder>();
    BootstrapOptions options;
    options.user_id = "alice";
    options.app_id = "alice-1";
    ServerApiConfiguration config;
    config.host = "nowhere.test"; // no delivery service behind this host
    const Bytes key(32, 7);
    auto client = KorvoSdkClient::bootstrap(options, dir.path().toStdString(), key, config, post,
                                            "", false);
    QVERIFY(client);
    client.reset();
    // The state it wrote opens again.
    client = KorvoSdkClient::bootstrap(options, dir.path().toStdString(), key, config, post, "",
                                       false);
    QVERIFY(client);
}

void tst_MlsState::wipedDeviceIsRecovered()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b, &c});
    QTRY_COMPARE(c.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());

    b.client.reset();
    QVERIFY(QDir(QString::fromStdString(b.dir)).removeRecursively());
    net.start(b); // the same device, without its state
    QTRY_COMPARE(b.post->messages("Recovered").size(), std::size_t(1));
    QVERIFY(net.settle());
    QCOMPARE(std::get<Recovered>(b.post->messages("Recovered").front().kind).description.roster.size(),
             std::size_t(3));
    for (Device *other : {&a, &c}) {
        const StateUpdate update = other->post->stateUpdates().back();
        QCOMPARE(update.identities.size(), std::size_t(1));
        const KeyChanged changed = std::get<KeyChanged>(update.identities.front());
        QCOMPARE(changed.user_id, std::string("bob"));
    }
    QCOMPARE(*b.client->sync_chat(group), *a.client->sync_chat(group));
    a.client->send_message(group, "after-wipe", bytes("welcome back"), std::nullopt);
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
}

void tst_MlsState::disabledOutboxSendsNothing()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b});
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());

    a.client->disable_outbox_service();
    const std::size_t traffic = net.hub->traffic().size();
    a.client->send_message(group, "queued", bytes("later"), std::nullopt);
    a.client->update_chat_details(group, ChatDetailsUpdate{std::string("later"), {}, {}, {}});
    QTest::qWait(300);
    QCOMPARE(net.hub->traffic().size(), traffic);
    QCOMPARE(b.post->chatMessages().size(), std::size_t(0));

    a.client->enable_outbox_service();
    QTRY_COMPARE(b.post->chatMessages().size(), std::size_t(1));
    QTRY_COMPARE(text(b.client->get_metadata(group, "title").value_or(Bytes{})), std::string("later"));
}

QTEST_GUILESS_MAIN(tst_MlsState)
#include "tst_mls_state.moc"
