// The raw side of the catch-up measurement, run by the catch-up script after
// the receiver has committed its backlog (and quit):
//   build/bench/bench_catchup_decode -datalocation DIR -user NAME -state STATE_JSON [-threads N] < password
// It opens the receiver's crypto context from its data location with its
// password the way the sign-in does (the database key from the key file, the
// account's storage keys imported into a new session), reads the stored
// packets addressed to the receiver's device from the test network's state
// file, and times, with nothing else running:
//   - parse plus decode of every packet on one thread, then on N threads
//     (default: every core), the sender's chain and the opened private key
//     made beforehand, as the client keeps them cached;
//   - an insert of one row per packet, through SQLCipher's C interface, in
//     transactions of 1000, into a fresh database with the client's schema.
// The password is read from the first line of standard input, never from the
// command line. Figures go to standard output as "name value" lines.

#include "DirectDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoKeyObjects.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMigration.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoDeviceIdentifier.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

#include "crypto_engine.h"
#include "packet.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace KorvoCore;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    QString dataLocation;
    QString user;
    QString stateFile;
    int threads = 0;
};

struct Sender {
    QString rootIdHex;
    QString nodeIdHex;
    QByteArray rootKey;
    QByteArray nodeSignature;
    QByteArray nodeKey;
};

struct Packet {
    QByteArray bytes;
    QString sender; // app id
    QString messageId;
};

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_catchup_decode: %s\n", qPrintable(what));
    std::exit(2);
}

void quietInfo(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

Options parseOptions(const QStringList &args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("-datalocation"))
            options.dataLocation = value;
        else if (name == QLatin1String("-user"))
            options.user = value;
        else if (name == QLatin1String("-state"))
            options.stateFile = value;
        else if (name == QLatin1String("-threads"))
            options.threads = value.toInt();
        else
            fail(QStringLiteral("unknown option ") + name);
    }
    if (options.dataLocation.isEmpty() || options.user.isEmpty() || options.stateFile.isEmpty())
        fail(QStringLiteral("usage: -datalocation DIR -user NAME -state STATE_JSON [-threads N] < password"));
    if (options.threads <= 0)
        options.threads = int(std::thread::hardware_concurrency());
    return options;
}

// The same start-up steps the runtime takes for a test user on a data
// location, then the sign-in's own key-file read and session import.
std::shared_ptr<const CryptoInterfaceContext> openContext(const Options &options, const QString &password)
{
    // The runtime hands the session its device identifier before it applies
    // the data location and the test user: the platform's identifier alone.
    // The session's device keys are derived from that one, not from the
    // data location's stored identifier.
    const QString deviceId = getDeviceIdentifier();
    KorvoStartValues::setDataLocation(options.dataLocation);
    KorvoAppContext::initDataPaths(options.dataLocation);
    const QString directory = KorvoAppContext::dataDirectory();
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setDataDirectory(directory.left(directory.size() - 1));
    KorvoDBAdapter::OpenSteps steps;
    KorvoDBMigration::addOpenSteps(steps, false, false);
    KorvoDBAdapter::setOpenSteps(std::move(steps));
    setDeviceIdentifierUser(options.user);
    KorvoDBAdapter::setDBFileName(KorvoDBAdapter::dbFileName() + QLatin1Char('.') + options.user);
    if (deviceId.isEmpty())
        fail(QStringLiteral("no device identifier in the data location"));
    KorvoSession::setDeviceIdentifier(deviceId);

    QString key = KorvoDBAdapter::readDBKeyFile(password, deviceId, false);
    if (key.isEmpty())
        fail(QStringLiteral("the password does not open the key file ") + KorvoDBAdapter::dbKeyFilePath());
    bool lockFailed = false;
    if (!KorvoDBAdapter::initializeDB(key, &lockFailed, nullptr, nullptr))
        fail(lockFailed ? QStringLiteral("the database is locked (is the client still running?)")
                        : QStringLiteral("the database does not open with its key"));
    key.fill(QChar(0));
    auto view = std::make_unique<KorvoAccountSessionView>(new KorvoAccount(1, nullptr));
    auto *session = new KorvoSession(std::move(view), password, deviceId, KorvoAppContext::applicationContext(), 3);
    if (session->status() != 1)
        fail(QStringLiteral("the session did not open, status ") + QString::number(session->status()));
    std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    if (!context || !context->ctx)
        fail(QStringLiteral("the session has no crypto context"));
    return context;
}

QByteArray base64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// The packets whose targets name the device, in the order they were stored,
// and the senders' public identities as the server hands them out.
void readState(const QString &path, const QString &appId, std::vector<Packet> &packets,
               std::map<QString, Sender> &senders)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the state file"));
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject messages = state.value(QLatin1String("messages")).toObject();
    const QJsonObject devices = state.value(QLatin1String("devices")).toObject();
    const QJsonObject users = state.value(QLatin1String("users")).toObject();
    // The object's keys come sorted; the server's message ids rise with time.
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        const QJsonObject message = it.value().toObject();
        if (!message.value(QLatin1String("targets")).toArray().contains(appId))
            continue;
        const QString from = message.value(QLatin1String("from")).toString();
        packets.push_back({base64(message.value(QLatin1String("body"))), from, it.key()});
        if (senders.count(from))
            continue;
        const QJsonObject device = devices.value(from).toObject();
        const QString uname = device.value(QLatin1String("uname")).toString();
        const QJsonObject user = users.value(uname).toObject();
        // The server knows users by their id hash: the root identifier.
        senders[from] = {uname, from, base64(user.value(QLatin1String("blobs"))),
                         base64(device.value(QLatin1String("usig"))), base64(device.value(QLatin1String("pubkey")))};
    }
}

struct Keys {
    std::map<QString, identity_chain *> chains;
    std::map<quint64, ec_key *> privateKeys;
    ~Keys()
    {
        for (auto &entry : chains)
            identity_chain_destroy(&entry.second);
        for (auto &entry : privateKeys)
            ec_key_destroy(&entry.second);
    }
};

crypto_buffer view(const QByteArray &bytes)
{
    return crypto_buffer{uint64_t(bytes.size()), reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData()))};
}

// The stored key pair a packet's own exchange names, opened; the first of
// several rows with that identifier that decodes the packet.
ec_key *openKeyFor(const CryptoInterfaceContext *context, const parsed_packet *parsed, quint64 keyId)
{
    const crypto_engine engine = openssl_crypto_engine();
    for (const auto &pair : KorvoKeyPair::getKeyPairsWithID(qint32(keyId))) {
        QByteArray privateKey = ctxDecryptLocalData(pair->privateKey, context);
        const crypto_buffer privateView = view(privateKey);
        ec_key *key = privateKey.isEmpty() ? nullptr : engine.ec_import(&privateView, true);
        privateKey.fill(0);
        if (!key)
            continue;
        packet_decode_result *decoded = crypto_packet_decode(context->ctx, parsed, key);
        const bool ok = decoded && decoded->err == PACKET_OK;
        packet_decode_result_destroy(&decoded);
        if (ok)
            return key;
        ec_key_destroy(&key);
    }
    return nullptr;
}

// The senders' chains and the private keys the packets name, opened once.
std::unique_ptr<Keys> prepareKeys(const CryptoInterfaceContext *context, const std::vector<Packet> &packets,
                                  const std::map<QString, Sender> &senders)
{
    auto keys = std::make_unique<Keys>();
    for (const auto &entry : senders) {
        const Sender &s = entry.second;
        identity_chain *chain = makeIdentityChain(s.rootIdHex, s.nodeIdHex, s.rootKey, s.nodeSignature, s.nodeKey, false);
        if (!chain)
            fail(QStringLiteral("a sender's identity chain does not import"));
        keys->chains[entry.first] = chain;
    }
    for (const Packet &p : packets) {
        const crypto_buffer bytes = view(p.bytes);
        parsed_packet *parsed = crypto_ctx_parse_packet(context->ctx, &bytes, keys->chains[p.sender]);
        const packet_parse_result *parse = parsed ? parsed->parse_result : nullptr;
        if (!parse || parse->err != PACKET_OK || parse->signature_status != PACKET_SIGNATURE_VALID
            || !parse->own_exchange)
            fail(QStringLiteral("packet ") + p.messageId + QStringLiteral(" does not parse for this device"));
        const quint64 keyId = parse->own_exchange->key_id;
        if (!keys->privateKeys.count(keyId)) {
            ec_key *key = openKeyFor(context, parsed, keyId);
            if (!key)
                fail(QStringLiteral("no stored key pair opens key id ") + QString::number(keyId));
            keys->privateKeys[keyId] = key;
        }
        parsed_packet_destroy(&parsed);
    }
    return keys;
}

// Each thread gets copies of its own, made before the clock starts.
std::unique_ptr<Keys> copyKeys(const Keys &from)
{
    auto keys = std::make_unique<Keys>();
    for (const auto &entry : from.chains)
        keys->chains[entry.first] = identity_chain_copy(entry.second);
    for (const auto &entry : from.privateKeys)
        keys->privateKeys[entry.first] = ec_key_copy(entry.second);
    return keys;
}

struct DecodeRun {
    double seconds = 0;
    int failures = 0;
};

// Parse plus decode of packets [begin, end) with one thread's keys; the
// texts are kept when `texts` is given.
int decodeRange(const CryptoInterfaceContext *context, const std::vector<Packet> &packets, size_t begin,
                size_t end, Keys &keys, std::vector<QString> *texts)
{
    int failures = 0;
    for (size_t i = begin; i < end; ++i) {
        const crypto_buffer bytes = view(packets[i].bytes);
        parsed_packet *parsed = crypto_ctx_parse_packet(context->ctx, &bytes, keys.chains[packets[i].sender]);
        const packet_parse_result *parse = parsed ? parsed->parse_result : nullptr;
        packet_decode_result *decoded = nullptr;
        if (parse && parse->err == PACKET_OK && parse->own_exchange)
            decoded = crypto_packet_decode(context->ctx, parsed, keys.privateKeys[parse->own_exchange->key_id]);
        if (!decoded || decoded->err != PACKET_OK || !decoded->payload || !decoded->payload->body) {
            ++failures;
        } else if (texts) {
            MessageBody body;
            body.ParseFromArray(decoded->payload->body->bytes, int(decoded->payload->body->length));
            (*texts)[i] = QString::fromStdString(body.text().text());
        }
        packet_decode_result_destroy(&decoded);
        parsed_packet_destroy(&parsed);
    }
    return failures;
}

DecodeRun timeDecode(const CryptoInterfaceContext *context, const std::vector<Packet> &packets,
                     std::vector<std::unique_ptr<Keys>> &keys, int threads, std::vector<QString> *texts)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    const size_t n = packets.size();
    const auto started = Clock::now();
    for (int t = 0; t < threads; ++t) {
        const size_t begin = n * size_t(t) / size_t(threads);
        const size_t end = n * size_t(t + 1) / size_t(threads);
        workers.emplace_back([&, t, begin, end] {
            failures += decodeRange(context, packets, begin, end, *keys[size_t(t)], texts);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return {seconds, failures.load()};
}

const char *const kInsert =
    "INSERT INTO Korvo_Message (state, msgID, vGroupID, class, timestamp, usec, type, convo, "
    "senderUserID, bodyText, bodyData) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *const kParents[] = {"INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 'bench')",
                                "INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g', 1)"};

// One row per packet (its id, its text, its packet as the body data), in
// transactions of 1000, on a fresh encrypted database.
double timeInsert(const std::vector<Packet> &packets, const std::vector<QString> &texts)
{
    QTemporaryDir dir;
    const QString hexKey = QString::fromLatin1(generateCipherKey().toHex());
    sqlite3 *db = openDirectDatabase(dir.filePath(QStringLiteral("insert.sqlite")), hexKey, kParents);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    const qint64 base = 1700000000;
    const auto started = Clock::now();
    for (size_t start = 0; start < packets.size(); start += 1000) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (size_t i = start; i < qMin(packets.size(), start + 1000); ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, 1);
            bindText(stmt, 2, packets[i].messageId);
            bindText(stmt, 3, QStringLiteral("g"));
            sqlite3_bind_int64(stmt, 4, 0);
            sqlite3_bind_int64(stmt, 5, base + qint64(i));
            sqlite3_bind_int64(stmt, 6, 0);
            bindText(stmt, 7, QStringLiteral("1"));
            sqlite3_bind_int64(stmt, 8, 1);
            bindText(stmt, 9, packets[i].sender);
            bindText(stmt, 10, texts[i]);
            sqlite3_bind_blob(stmt, 11, packets[i].bytes.constData(), int(packets[i].bytes.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                fail(QStringLiteral("insert failed: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return seconds;
}

void printRate(const char *name, size_t n, double seconds)
{
    std::printf("%s_seconds %.3f\n%s_per_second %.0f\n", name, seconds, name, double(n) / qMax(seconds, 1e-9));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietInfo);
    const Options options = parseOptions(app.arguments());
    QTextStream in(stdin);
    QString password = in.readLine();
    if (password.isEmpty())
        fail(QStringLiteral("no password on standard input"));
    const std::shared_ptr<const CryptoInterfaceContext> context = openContext(options, password);
    password.fill(QChar(0));

    std::vector<Packet> packets;
    std::map<QString, Sender> senders;
    readState(options.stateFile, KorvoSessionState::activeAppId(), packets, senders);
    if (packets.empty())
        fail(QStringLiteral("no stored packet for this device"));

    std::vector<std::unique_ptr<Keys>> keys;
    keys.push_back(prepareKeys(context.get(), packets, senders));
    for (int t = 1; t < options.threads; ++t)
        keys.push_back(copyKeys(*keys.front()));

    std::vector<QString> texts(packets.size());
    const DecodeRun one = timeDecode(context.get(), packets, keys, 1, &texts);
    const DecodeRun all = timeDecode(context.get(), packets, keys, options.threads, nullptr);
    const double insert = timeInsert(packets, texts);

    std::printf("packets %zu\nthreads %d\ndecode_failures %d\n", packets.size(), options.threads,
                one.failures + all.failures);
    printRate("decode_1", packets.size(), one.seconds);
    printRate("decode_all", packets.size(), all.seconds);
    printRate("insert", packets.size(), insert);
    std::fflush(stdout);
    // The session stays open: the process ends here and its state with it.
    std::_Exit(one.failures + all.failures == 0 ? 0 : 1);
}
