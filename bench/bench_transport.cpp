// The envelope of a 1 KiB request beside the raw work it wraps: sealing and
// opening the same JSON bytes with AES-256-GCM alone, and parsing them with
// QJsonDocument alone. The envelope should cost at most 1.3x their sum.
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <utility>

using namespace KorvoCore;

namespace {

QJsonObject kibObject()
{
    QJsonObject object;
    for (int i = 0; object.size() < 24; ++i)
        object.insert(QStringLiteral("field%1").arg(i), QString(30, QChar('a' + i % 26)));
    return object;
}

// A context whose fields are ready in an object of their own. It merges the
// in-session header into a copy of them (a handful of inserts); with
// `fieldByField` it copies its fields into the header one key at a time, as
// a context that builds its JSON key by key does. Both give the same bytes.
class EchoContext : public KorvoRequestContext
{
public:
    explicit EchoContext(KorvoSession *session) : KorvoRequestContext(9, 0, session, 0) {}
    QJsonObject fields;
    bool fieldByField = false;
    bool buildRequestJson(QJsonObject &json) override
    {
        if (fieldByField) {
            for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                json.insert(it.key(), it.value());
            return true;
        }
        QJsonObject merged = fields;
        for (auto it = json.constBegin(); it != json.constEnd(); ++it)
            merged.insert(it.key(), it.value());
        json = std::move(merged);
        return true;
    }
    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return processResponseJson(); }
    bool processResultObject(const QJsonObject &object) override { return !object.isEmpty(); }
};

struct SignedIn
{
    SignedIn() : session(std::make_unique<KorvoSession>(1))
    {
        key = generateCipherKey();
        KorvoSessionState::setActiveSessionKey(key);
        KorvoSessionState::setActiveIdentity("alice", "app-1", "hash");
        auto context = std::make_shared<CryptoInterfaceContext>(nullptr);
        context->devInfo = std::make_unique<CryptoInterfaceDevInfo>("device-1", QByteArray(64, 's'));
        KorvoSessionState::setActiveCryptoContext(context);
    }
    std::unique_ptr<KorvoSession> session;
    QByteArray key;
};

SignedIn &signedIn()
{
    static SignedIn state;
    return state;
}

void BM_EnvelopeRoundTrip(benchmark::State &state)
{
    EchoContext context(signedIn().session.get());
    context.fields = kibObject();
    context.fieldByField = state.range(0) != 0;
    for (auto _ : state) {
        context.prepareRequestBody(true, false);
        // The server's answer: the request JSON sealed under the session key.
        context.replyBody = QByteArray::fromBase64(context.encryptedJson.toLatin1());
        benchmark::DoNotOptimize(context.processResponseJson());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * context.requestJson.size());
}

void BM_RawGcmAndJson(benchmark::State &state)
{
    // The very object the envelope sends: the fields and the header.
    EchoContext context(signedIn().session.get());
    QJsonObject object = context.getServerHeader();
    context.fields = kibObject();
    context.buildRequestJson(object);
    const QByteArray key = signedIn().key;
    for (auto _ : state) {
        const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const QByteArray sealed = cipherKeyEncrypt(json, key);
        const QByteArray base64 = sealed.toBase64();
        const QByteArray opened = cipherKeyDecryptData(QByteArray::fromBase64(base64), key);
        benchmark::DoNotOptimize(QJsonDocument::fromJson(opened).object().size());
    }
}

} // namespace

BENCHMARK(BM_EnvelopeRoundTrip)->ArgName("fieldByField")->Arg(0)->Arg(1);
BENCHMARK(BM_RawGcmAndJson);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
