// The decode path of one received text message beside the raw crypto
// operations of its packet, in the same run:
//   build/bench/bench_message_decode
// BM_MessageDecode: KorvoMessage::decode of a packet (identity chain of the
// cached sender, packet parse with its signature check, the stored key pair
// named by the packet, its private key opened and imported, key exchange and
// payload decryption, the payload loaded and its text body decoded, the
// one-to-one checks, the key pair consumed). Arg 0 opens with a fallback key
// pair, arg 1 with a one-time key pair (whose consumption writes its expiry).
// The message is not saved (committing is measured apart) and log lines are
// dropped.
// BM_RawPacketOps: the library's parse (signature check included) and decode
// (key exchange, payload decryption) of the same packet with the chain and
// private key made beforehand.
// Compare their times per message: the first should stay within 1.5 times
// the second.

#include <benchmark/benchmark.h>

#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoKeyObjects.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoKeyPair.h"

#include "crypto_array.h"
#include "crypto_ctx.h"
#include "crypto_engine.h"
#include "node.h"
#include "packet.h"

#include <QCoreApplication>

#include <memory>

using namespace KorvoCore;

namespace {

const QString kDirect = QString(64, QLatin1Char('d'));
const QString kBob = QStringLiteral("bob@example.com");

QByteArray bytesOf(const crypto_buffer *b)
{
    return QByteArray(reinterpret_cast<const char *>(b->bytes), qsizetype(b->length));
}

crypto_buffer *bufferOf(const QByteArray &bytes)
{
    return crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// This device with two stored key pairs (1 fallback, 2 one-time), a cached
// sender with one device, and one packet from it for each key pair.
struct World {
    World()
    {
        qInstallMessageHandler(dropMessages);
        engine = openssl_crypto_engine();
        db = std::make_unique<MessagingTestDatabase>();
        MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')"));
        users = std::make_unique<FakeUserSession>();
        session.usersSession = users.get();
        session.sharedContext = users->cryptoContext();
        session.servicesAbove = &services;
        session.self = KorvoUser::userForUserId(QStringLiteral("alice@example.com"), users.get());
        const CryptoInterfaceContext *own = users->cryptoContext();

        // The sender's device, its root identifier its user's server id hash.
        crypto_buffer *sid = bufferOf("sender device");
        dev_info *info = dev_info_create_random(&engine, sid);
        crypto_buffer *uid = bufferOf(QByteArray::fromHex(computeIdHash(kBob).toLatin1()));
        ctx_gen_result *gen = crypto_ctx_generate(&engine, info, uid);
        sender = gen->ctx;
        gen->ctx = nullptr;
        ctx_gen_result_destroy(&gen);
        crypto_buffer_destroy(&uid);
        crypto_buffer_destroy(&sid);
        dev_info_destroy(&info);

        const identity *root = sender->id_chain->root;
        const identity *nodeId = sender->id_chain->node;
        bob = KorvoUser::userForUserId(kBob, users.get());
        bob->setUserSigningKey(bytesOf(root->sig_key->pub_data), true);
        crypto_buffer *signature = ecdsa_result_serialize(nodeId->signature);
        KorvoApp::DeviceValues values;
        values.appId = QString::fromLatin1(bytesOf(nodeId->identifier).toHex());
        values.appIDSec = ctxEncryptLocalString(own, values.appId);
        values.pubKey2 = ctxEncryptLocalData(own, bytesOf(nodeId->sig_key->pub_data));
        values.ecSigningKeySig = ctxEncryptLocalData(own, bytesOf(signature));
        crypto_buffer_destroy(&signature);
        app = KorvoApp::getKorvoApp(users.get(), ctxLocalHmacHex(own, values.appId), values, bob, true);

        MessageBody body;
        body.set_senderusername(kBob.toStdString());
        body.mutable_text()->set_text(std::string(200, 'x'));
        const QByteArray bodyBytes = MessageBodyCodec::serialize(body);
        for (int keyId : {1, 2}) {
            ephemeral_keypair *eph = ephemeral_keypair_generate(own->ctx, uint64_t(keyId));
            KorvoKeyPair stored(keyId == 1, 0, keyId, ctxEncryptLocalData(own, bytesOf(eph->ec_key->pri_data)),
                                bytesOf(eph->ec_key->pub_data), 0);
            stored.save();
            packets.push_back(encodeTo(own->ctx, eph, bodyBytes));
            privateKeys.push_back(bytesOf(eph->ec_key->pri_data));
            ephemeral_keypair_destroy(&eph);
        }
    }

    QByteArray encodeTo(const crypto_ctx *recipient, const ephemeral_keypair *eph, const QByteArray &body)
    {
        ec_key *pub = ec_key_create(eph->ec_key->curve, crypto_buffer_copy(eph->ec_key->pub_data), nullptr);
        ephemeral_keypair *kp = ephemeral_keypair_create(eph->identifier, pub, ecdsa_result_copy(eph->signature));
        node *nd = node_create(crypto_buffer_copy(recipient->dev_info->msg_device_id),
                               identity_chain_copy(recipient->id_chain), kp);
        node_verify(nd, &engine);
        crypto_array *nodes = node_array_create(1);
        crypto_array_set(nodes, 0, nd, false);
        payload_meta *meta = payload_meta_create(86400, 0, bufferOf(kDirect.toLatin1()), 1000);
        payload *p = payload_create(meta, bufferOf(body));
        packet_encode_result *encoded = crypto_packet_encode(sender, p, nodes);
        crypto_buffer *wire = packet_serialize(encoded->packet);
        const QByteArray out = bytesOf(wire);
        crypto_buffer_destroy(&wire);
        packet_encode_result_destroy(&encoded);
        payload_destroy(&p);
        crypto_array_destroy(&nodes, true);
        return out;
    }

    crypto_engine engine;
    std::unique_ptr<MessagingTestDatabase> db;
    std::unique_ptr<FakeUserSession> users;
    FakeMessageSession session;
    FakeMessageServices services;
    crypto_ctx *sender = nullptr;
    KorvoUser *bob = nullptr;
    KorvoApp *app = nullptr;
    std::vector<QByteArray> packets;
    std::vector<QByteArray> privateKeys;
};

World &world()
{
    static World w;
    return w;
}

void BM_MessageDecode(benchmark::State &state)
{
    World &w = world();
    const QByteArray &packet = w.packets[size_t(state.range(0))];
    for (auto _ : state) {
        KorvoInbox message(KorvoMessage::Downloaded, false, QStringLiteral("m"), kDirect, 0, 0, 1000, 0,
                           w.app->appIDHash, w.bob->userIDHash, 1, w.bob, &w.session);
        message.persist = false;
        message.senderUser = w.bob;
        message.senderApp = w.app;
        const KorvoDecodeResult r = message.decode(packet);
        if (r.status != 1 || r.errorKind != 0 || message.bodyText.size() != 200) {
            state.SkipWithError("decode failed");
            break;
        }
        w.services.decryptionReports.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawPacketOps(benchmark::State &state)
{
    World &w = world();
    const size_t which = size_t(state.range(0));
    const identity *root = w.sender->id_chain->root;
    const identity *nodeId = w.sender->id_chain->node;
    crypto_buffer *signature = ecdsa_result_serialize(nodeId->signature);
    identity_chain *chain = makeIdentityChain(QString::fromLatin1(bytesOf(root->identifier).toHex()),
                                              QString::fromLatin1(bytesOf(nodeId->identifier).toHex()),
                                              bytesOf(root->sig_key->pub_data), bytesOf(signature),
                                              bytesOf(nodeId->sig_key->pub_data), false);
    crypto_buffer_destroy(&signature);
    crypto_buffer *priv = bufferOf(w.privateKeys[which]);
    ec_key *key = w.engine.ec_import(priv, true);
    crypto_buffer_destroy(&priv);
    crypto_buffer *wire = bufferOf(w.packets[which]);
    const crypto_ctx *own = w.users->cryptoContext()->ctx;
    for (auto _ : state) {
        parsed_packet *parsed = crypto_ctx_parse_packet(own, wire, chain);
        packet_decode_result *decoded = crypto_packet_decode(own, parsed, key);
        if (!decoded || decoded->err != PACKET_OK) {
            state.SkipWithError("raw decode failed");
            break;
        }
        benchmark::DoNotOptimize(decoded->payload->body->length);
        packet_decode_result_destroy(&decoded);
        parsed_packet_destroy(&parsed);
    }
    state.SetItemsProcessed(state.iterations());
    crypto_buffer_destroy(&wire);
    ec_key_destroy(&key);
    identity_chain_destroy(&chain);
}

} // namespace

BENCHMARK(BM_MessageDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPacketOps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
