#include "onboarding/KorvoRequestNewDeviceContext.h"

#include "compression/ZlibStream.h"
#include "crypto/Base32.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "onboarding/KorvoDeviceAuthContext.h"
#include "session/KorvoSession.h"
#include "transport/KorvoServerEndpoints.h"

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QWebSocket>

namespace KorvoCore {

namespace {

const char *const userHashHeader = "korvo-user-hash";
const char *const transactionHeader = "korvo-transaction-id";
const char *const acceptBackupHeader = "korvo-accept-message-backup";
const char *const deviceShaHeader = "korvo-device-sha";
const char *const newDeviceKeyHeader = "korvo-new-device-pubkey";

const char *const parseError = QT_TRANSLATE_NOOP("KorvoRequestNewDeviceContext", "Protocol Buffer Parsing Error.");

QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

KorvoRequestNewDeviceContext::KorvoRequestNewDeviceContext(const QString &userName, quint64 transactionId,
                                                           const QString &clientVersion,
                                                           KorvoDeviceAuthContext *primaryAuth,
                                                           KorvoDeviceAuthContext *alternativeAuth)
    : KorvoSocketRequestContext(KorvoServerEndpoints::pushDeviceUrl(), type, 0, clientVersion)
    , primaryAuth(primaryAuth)
    , alternativeAuth(alternativeAuth)
    , userName(userName)
    , userHash(userName.isEmpty() ? QString() : computeIdHash(userName))
    , transactionId(transactionId)
{
    reconnectsLeft = reconnectAttempts;
}

KorvoRequestNewDeviceContext::~KorvoRequestNewDeviceContext() = default;

void KorvoRequestNewDeviceContext::addSessionHeaders()
{
    upgradeRequest.setRawHeader(userHashHeader, QByteArray());
    upgradeRequest.setRawHeader(transactionHeader, QByteArray());
    upgradeRequest.setRawHeader(acceptBackupHeader, "1");
    upgradeRequest.setRawHeader(newDeviceKeyHeader, QByteArray());
}

QString KorvoRequestNewDeviceContext::deviceSha() const
{
    // Fresh random bytes behind the device identifier: the server can tell
    // the attempts of one device apart without learning its identifier.
    QByteArray input = KorvoSession::deviceIdentifier().toUtf8() + cryptoRandomBytes(64);
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha512);
    CryptoOwned::wipe(input);
    return QString::fromLatin1(digest.right(32).toHex());
}

void KorvoRequestNewDeviceContext::sendSessionRequest()
{
    addSessionHeaders();
    if (socket)
        socket->setMaxAllowedIncomingMessageSize(quint64(messageLimit));
    upgradeRequest.setRawHeader(userHashHeader, userHash.toLocal8Bit());
    upgradeRequest.setRawHeader(transactionHeader, QByteArray::number(transactionId));
    upgradeRequest.setRawHeader(acceptBackupHeader, "1");
    const QString sha = deviceSha();
    upgradeRequest.setRawHeader(deviceShaHeader, sha.toLatin1());
    qDebug().noquote() << typeName() + QStringLiteral(": Device SHA = ") + sha;
    const QByteArray publicKey = alternativeAuth ? alternativeAuth->publicKeyText() : QByteArray();
    upgradeRequest.setRawHeader(newDeviceKeyHeader, publicKey);
    qDebug().noquote() << typeName() + QStringLiteral(": Submitted, New Device Pubkey = ")
                              + QString::fromLatin1(publicKey);
}

bool KorvoRequestNewDeviceContext::checkSessionHeaders()
{
    if (!upgradeRequest.rawHeader(userHashHeader).isEmpty()
        && !upgradeRequest.rawHeader(transactionHeader).isEmpty())
        return true;
    qDebug().noquote() << typeName() + QStringLiteral(": Network request not configured.");
    return false;
}

bool KorvoRequestNewDeviceContext::finished() const
{
    return sessionState == SessionClosed;
}

void KorvoRequestNewDeviceContext::slotReceivedMsg(const QByteArray &data)
{
    processSocketMessage(data);
}

void KorvoRequestNewDeviceContext::keepWaiting()
{
    if (sessionState == Connected)
        sessionState = SessionOpened;
    markSessionActivity();
}

void KorvoRequestNewDeviceContext::fail(const char *text, const QString &logText)
{
    const QString translated = QCoreApplication::translate("KorvoRequestNewDeviceContext", text);
    qWarning().noquote() << typeName() + QStringLiteral(": Error - ")
                                + (logText.isEmpty() ? QString::fromLatin1(text) : logText);
    apiStatus = -1;
    errorText = translated;
    processResponse();
}

void KorvoRequestNewDeviceContext::processSocketMessage(const QByteArray &bytes)
{
    if (finished())
        return;
    DeviceToDevice message;
    const bool fits = bytes.size() <= messageLimit;
    if (!fits || !message.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        // A keys message without keys may come with both fields missing.
        message.Clear();
        if (!fits || !message.ParsePartialFromArray(bytes.constData(), int(bytes.size()))
            || !message.has_newdevice() || !message.newdevice().pubkey().empty()
            || !message.newdevice().ciphertext().empty())
            return fail(parseError);
        return afterKeys(message.hasmore());
    }
    switch (message.content_case()) {
    case DeviceToDevice::kNewDevice:
        return receiveKeys(bytesOf(message.newdevice().ciphertext()), bytesOf(message.newdevice().pubkey()),
                           message.hasmore());
    case DeviceToDevice::kMessageBackup:
        return receiveBackup(bytesOf(message.messagebackup().ciphertext()),
                             bytesOf(message.messagebackup().pubkey()));
    case DeviceToDevice::kVerify:
        return receiveVerify(bytesOf(message.verify().primarydevicepubkey()));
    case DeviceToDevice::CONTENT_NOT_SET:
        // A password account's keys message: no keys travel, hasMore alone.
        return afterKeys(message.hasmore());
    }
    fail(QT_TRANSLATE_NOOP("KorvoRequestNewDeviceContext", "Protocol Buffer Unknown Message Type."));
}

void KorvoRequestNewDeviceContext::receiveKeys(const QByteArray &ciphertext, const QByteArray &pubkey,
                                               bool hasMore)
{
    if (ciphertext.isEmpty() && pubkey.isEmpty())
        return afterKeys(hasMore);
    restoreStats.rootKeysSize = quint64(ciphertext.size());
    usedAlternative = false;
    root_keys *keys = primaryAuth ? primaryAuth->decryptRootKeys(ciphertext, pubkey) : nullptr;
    if (keys == nullptr) {
        usedAlternative = true;
        keys = alternativeAuth ? alternativeAuth->decryptRootKeys(ciphertext, pubkey) : nullptr;
    }
    if (keys == nullptr)
        return fail(QT_TRANSLATE_NOOP("KorvoRequestNewDeviceContext", "Could not decrypt device key, auth mismatch."),
                    QStringLiteral("Could not decrypt device keys, auth mismatch."));
    rootKeys.reset(keys);
    afterKeys(hasMore);
}

void KorvoRequestNewDeviceContext::afterKeys(bool hasMore)
{
    if (hasMore) {
        keepWaiting();
        return;
    }
    processResponse();
}

QByteArray KorvoRequestNewDeviceContext::openBackup(const QByteArray &ciphertext, const QByteArray &pubkey)
{
    if (rootKeys) {
        KorvoDeviceAuthContext *opener = usedAlternative ? alternativeAuth : primaryAuth;
        return opener ? opener->decryptData(ciphertext) : QByteArray();
    }
    QByteArray plain;
    if (primaryAuth && primaryAuth->setPeerKey(pubkey))
        plain = primaryAuth->decryptData(ciphertext);
    if (plain.isEmpty()) {
        usedAlternative = true;
        if (alternativeAuth && alternativeAuth->setPeerKey(pubkey))
            plain = alternativeAuth->decryptData(ciphertext);
    }
    return plain;
}

void KorvoRequestNewDeviceContext::receiveBackup(const QByteArray &ciphertext, const QByteArray &pubkey)
{
    emit signalDeviceSyncStarted();
    if (ciphertext.isEmpty()) {
        qCritical().noquote() << typeName() + QStringLiteral(": Error - No message backup data received, ignoring.");
        keepWaiting();
        return;
    }
    restoreStats.time = QDateTime::currentDateTime();
    restoreStats.timer.start();
    restoreStats.encryptedSize = quint64(ciphertext.size());
    QByteArray compressed = openBackup(ciphertext, pubkey);
    if (compressed.isEmpty())
        return fail(QT_TRANSLATE_NOOP("KorvoRequestNewDeviceContext", "Could not decrypt device backup."));
    restoreStats.compressedSize = quint64(compressed.size());
    restoreStats.cryptoElapsedMs = quint64(restoreStats.timer.restart());
    QByteArray serialized;
    const bool inflated = ZlibStream::inflate(compressed, &serialized, backupLimit);
    CryptoOwned::wipe(compressed);
    restoreStats.backupSize = quint64(serialized.size());
    restoreStats.compressionElapsedMs = quint64(restoreStats.timer.restart());
    auto parsed = std::make_unique<DeviceBackup>();
    const bool ok = inflated && parsed->ParseFromArray(serialized.constData(), int(serialized.size()));
    CryptoOwned::wipe(serialized);
    if (!ok)
        return fail(parseError);
    backup = std::move(parsed);
    hasBackup = true;
    processResponse();
}

void KorvoRequestNewDeviceContext::receiveVerify(const QByteArray &primaryDevicePubkey)
{
    if (primaryDevicePubkey.isEmpty())
        return fail(QT_TRANSLATE_NOOP("KorvoRequestNewDeviceContext", "Primary device key invalid or empty."),
                    QStringLiteral("primary device key invalid or empty."));
    QString code;
    const int outcome = alternativeAuth ? alternativeAuth->fingerprint(base32Decode(primaryDevicePubkey), &code)
                                        : int(KorvoDeviceAuthContext::InvalidSharedSecret);
    if (outcome == KorvoDeviceAuthContext::OperationSuccessful && !code.isEmpty())
        emit signalPushDeviceSyncVerify(code, QString());
    else
        emit signalPushDeviceSyncVerify(QString(), KorvoDeviceAuthContext::statusText(outcome));
    keepWaiting();
}

void KorvoRequestNewDeviceContext::slotPushDeviceSyncVerifyMock()
{
    qDebug().noquote() << typeName()
                              + QStringLiteral(": Mock simulation of primary device pubKey via pushDeviceSyncVerify message.");
    KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Alternative, nullptr, userName, QByteArray());
    receiveVerify(existing.publicKeyText());
    existing.destroy();
}

bool KorvoRequestNewDeviceContext::processResponse()
{
    if (sessionState != SessionClosed) {
        sessionState = SessionClosed;
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    }
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoRequestNewDeviceContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
