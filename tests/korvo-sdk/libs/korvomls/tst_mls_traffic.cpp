// What crosses the hub and the library's log, and on which threads callbacks run.

#include "MlsTestNetwork.h"

#include <QFile>
#include <QTest>

using namespace mlstest;

class tst_MlsTraffic : public QObject
{
    Q_OBJECT

private slots:
    void callbackThreads();
    void nothingSecretLeaves();
    void serverVersionChangeReachesEveryDevice();
};

namespace {

class LogRecorder : public KorvoSdkLog
{
public:
    void log(KorvoSdkLogLevel, const std::string &topic, const std::string &text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(topic + " | " + text);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

bool contains(const Bytes &haystack, const Bytes &needle)
{
    return !needle.empty()
           && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end())
                  != haystack.end();
}

} // namespace

void tst_MlsTraffic::callbackThreads()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    const std::string group = net.createChat(a, DefaultChatPolicyId::Group, {&b});
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    QVERIFY(net.settle());
    // The hub calls handle_switchboard_message from its own thread.
    const std::thread::id hubThread = b.post->all().front().thread;
    QVERIFY(hubThread != std::this_thread::get_id());

    net.hub->dropNext(b.mls()->clientId(), 1);
    a.client->send_message(group, "m-1", bytes("hand delivered"), std::nullopt);
    QTRY_COMPARE(a.post->messages("Confirmation").size(), std::size_t(1));
    QVERIFY(net.settle());
    // A payload handed over here is applied here, and reported before the call returns.
    b.client->handle_switchboard_message(
        delivered(*lastEnvelope(*net.hub, EnvelopeKind::Application, group)));
    QCOMPARE(b.post->outcomes("message").back().thread, std::this_thread::get_id());

    // Outcomes of queued work come from the sender's worker: neither here nor the hub.
    const std::thread::id confirmed = a.post->outcomes("message").back().thread;
    QVERIFY(confirmed != std::this_thread::get_id());
    QVERIFY(confirmed != hubThread);
    net.hub->setRateLimited(true);
    a.client->send_message(group, "m-2", bytes("limited"), std::nullopt);
    QTRY_COMPARE(a.post->outcomes("failed").size(), std::size_t(1));
    QCOMPARE(a.post->outcomes("failed").front().thread, confirmed);
    QVERIFY(!a.post->overlapped && !b.post->overlapped);
}

void tst_MlsTraffic::nothingSecretLeaves()
{
    auto logs = std::make_shared<LogRecorder>();
    install_logger(logs, KorvoSdkLogLevel::Debug);
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    Device &c = net.add("carol", "carol-1");
    QVERIFY(net.settle());
    const std::string title = "Quarterly merger title";
    const std::string description = "Private description words";
    const std::string body = "plaintext-marker-8841";
    const std::string room = net.createChat(a, DefaultChatPolicyId::Room, {&b}, title);
    QTRY_COMPARE(b.post->messages("Created").size(), std::size_t(1));
    std::vector<Bytes> secrets;
    auto collect = [&] {
        for (Device *d : {&a, &b, &c})
            for (const Bytes &s : d->mls()->epochSecretsForTesting(room))
                secrets.push_back(s);
    };
    collect();
    a.client->update_chat_details(room, ChatDetailsUpdate{{}, description, {}, {}});
    a.client->add_users(room, {{"carol", std::nullopt}});
    QTRY_COMPARE(c.post->messages("Joined").size(), std::size_t(1));
    collect();
    a.client->send_message(room, "m-1", bytes(body), std::nullopt);
    a.client->remove_users(room, {{"bob", net.host}});
    QTRY_COMPARE(b.post->messages("ChatDeleted").size(), std::size_t(1));
    QVERIFY(net.settle());
    collect();
    QCOMPARE(text(c.post->chatMessages().front().message), body);
    QVERIFY(secrets.size() >= 3);

    const std::vector<Bytes> needles = {bytes(title), bytes(description), bytes(body)};
    for (const Bytes &envelope : net.hub->traffic()) {
        for (const Bytes &n : needles)
            QVERIFY(!contains(envelope, n));
        for (const Bytes &s : secrets)
            QVERIFY(!contains(envelope, s));
    }
    QVERIFY(!logs->all().empty());
    for (const std::string &line : logs->all()) {
        const Bytes l = bytes(line);
        for (const Bytes &n : needles)
            QVERIFY2(!contains(l, n), line.c_str());
    }
    QFile state(QDir(QString::fromStdString(a.dir)).filePath("korvomls.state"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QByteArray sealed = state.readAll();
    const Bytes stateBytes(sealed.begin(), sealed.end());
    for (const Bytes &n : needles)
        QVERIFY(!contains(stateBytes, n));
    install_logger(nullptr, KorvoSdkLogLevel::Off);
}

void tst_MlsTraffic::serverVersionChangeReachesEveryDevice()
{
    Network net;
    Device &a = net.add("alice", "alice-1");
    Device &b = net.add("bob", "bob-1");
    QVERIFY(net.settle());
    net.hub->bumpServerVersion(7);
    for (Device *d : {&a, &b}) {
        QTRY_COMPARE(d->post->messages("ServerVersionChanged").size(), std::size_t(1));
        QCOMPARE(std::get<ServerVersionChanged>(
                     d->post->messages("ServerVersionChanged").front().kind).version,
                 std::uint32_t(7));
        QVERIFY(d->post->lastMsn > 0);
    }
}

QTEST_GUILESS_MAIN(tst_MlsTraffic)
#include "tst_mls_traffic.moc"
