// A 500-user validation reply (two devices each, every device with an ECC
// identity) processed end to end -- decryption, parsing, the per-user checks
// on the global thread pool and the post-processing -- beside the same chain
// and node verifications called directly on the crypto library across all
// cores. The end-to-end run should cost at most 1.5x the direct one.
#include "ValidationTestNet.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>
#include <vector>

#include "ec_key.h"
#include "identity.h"
#include "node.h"

using namespace KorvoCore;

namespace {

constexpr int userCount = 500;

struct Device
{
    QString uname, appId;
    QByteArray rootKey, signature, deviceKey, ecc, eccSig, devId;
    quint64 eccId = 0;
};

struct Setup
{
    ValidationTestNet net;
    QList<KorvoUser *> users;
    QByteArray reply;
    std::vector<Device> devices;
    bool ok = false;
};

Setup &setup()
{
    static Setup s;
    static bool done = false;
    if (done)
        return s;
    done = true;
    QString why;
    if (!s.net.start(&why) || !s.net.begin()) {
        qWarning() << "bench_uservalidation: no test network:" << why;
        return s;
    }
    const QJsonArray unames =
        s.net.control("synthetic_users", {{"count", userCount}, {"devices", 2}}).value("unames").toArray();
    for (const QJsonValue &uname : unames)
        s.users.append(s.net.storedUser(uname.toString(), uname.toString().left(12) + "@synthetic.test"));
    // One validation over the network stores the users' keys and devices
    // and leaves the reply to replay.
    KorvoUserValidateUpdate first(s.net.transport->session.get(), s.users, false, true, 0);
    if (s.net.run(&first, 120000) != 1 || first.apiStatus != 0)
        return s;
    s.reply = first.replyBody;
    const QJsonArray entries = QJsonDocument::fromJson(first.decryptInSessionBytes(s.reply)).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        for (const QJsonValue &d : entry.value("devices").toArray()) {
            const QJsonObject device = d.toObject();
            Device one;
            one.uname = entry.value("uname").toString();
            one.appId = device.value("appid").toString();
            one.rootKey = QByteArray::fromBase64(entry.value("skey").toString().toLatin1());
            one.signature = QByteArray::fromBase64(device.value("usig").toString().toLatin1());
            one.deviceKey = QByteArray::fromBase64(device.value("pubkey2").toString().toLatin1());
            one.ecc = QByteArray::fromBase64(device.value("ecc").toString().toLatin1());
            one.eccSig = QByteArray::fromBase64(device.value("eccsig").toString().toLatin1());
            one.devId = QByteArray::fromHex(device.value("devid2").toString().toLatin1());
            one.eccId = quint64(device.value("eccid").toDouble());
            s.devices.push_back(one);
        }
    }
    s.ok = s.devices.size() == size_t(2 * userCount);
    return s;
}

bool verifyDirect(const Device &d)
{
    const crypto_engine engine = cryptoEngine();
    identity_chain *chain = makeIdentityChain(d.uname, d.appId, d.rootKey, d.signature, d.deviceKey, false);
    ec_key *key = importEcPublicKey(d.ecc);
    const crypto_buffer sigView = CryptoOwned::view(d.eccSig);
    ecdsa_result *sig = ecdsa_result_from_buffer(&sigView);
    ephemeral_keypair *pair = ephemeral_keypair_create(d.eccId, key, sig);
    crypto_buffer *dev = crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(d.devId.constData()),
                                                         size_t(d.devId.size()));
    node *n = node_create(dev, chain, pair);
    const bool valid = n && node_verify(n, &engine);
    node_destroy(&n);
    return valid;
}

void BM_ValidationEndToEnd(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("no test network");
        return;
    }
    for (auto _ : state) {
        KorvoUserValidateUpdate context(s.net.transport->session.get(), s.users, false, true, 0);
        context.buildValidationJson(); // the requested users, as a sent request leaves them
        context.replyBody = s.reply;
        QEventLoop loop;
        QObject::connect(&context, &KorvoUserValidateUpdate::signalRequestCompleted, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        context.processResponse();
        loop.exec();
        qsizetype verified = 0;
        for (const auto &apps : std::as_const(context.appsByUname))
            verified += apps.size();
        if (context.validationResults.size() != userCount || context.apiStatus != 0
            || verified != qsizetype(s.devices.size())) {
            state.SkipWithError("validation failed");
            return;
        }
    }
    state.counters["devices"] = double(s.devices.size());
}

void BM_DirectNodeVerify(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("no test network");
        return;
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::atomic<int> valid{0};
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (size_t i = next++; i < s.devices.size(); i = next++)
                    valid += verifyDirect(s.devices[i]) ? 1 : 0;
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        if (valid != int(s.devices.size())) {
            state.SkipWithError("a device did not verify");
            return;
        }
    }
    state.counters["devices"] = double(s.devices.size());
}

} // namespace

BENCHMARK(BM_ValidationEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectNodeVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup().net.end();
    setup().net.net.reset();
    return 0;
}
