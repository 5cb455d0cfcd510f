#include "transport/KorvoChangePasswordContext.h"

#include "crypto/CryptoInterface.h"
#include "crypto/LegacyAesCfb1.h"
#include "crypto/PasswordKeyDerivation.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoStatusTexts.h"

#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "kdf.h"
#include "password_blob.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QRandomGenerator>

namespace KorvoCore {

namespace {

// The key-derivation settings at the head of a sealed blob: 17 bytes for
// the scrypt kinds 1 to 4, 23 for bcrypt (kind 5); 0 for anything else.
int settingsLength(const QByteArray &blob)
{
    if (blob.isEmpty())
        return 0;
    const int kind = quint8(blob.at(0));
    const int length = kind >= 1 && kind <= 4 ? 17 : kind == 5 ? 23 : 0;
    return blob.size() > length ? length : 0;
}

void wipe(QString &text)
{
    text.fill(QLatin1Char('0'));
    text.clear();
}

} // namespace

KorvoChangePasswordContext::KorvoChangePasswordContext(KorvoSession *session, const QString &oldPassword,
                                                       const QString &newPassword,
                                                       const QByteArray &wrappedKeyBlob,
                                                       const QByteArray &maskHash)
    : KorvoRequestContext(changePasswordType, 0, session, 0)
    , m_oldPassword(oldPassword)
    , m_newPassword(newPassword)
    , m_wrappedKeyBlob(wrappedKeyBlob)
    , m_maskHash(maskHash)
{
}

KorvoChangePasswordContext::~KorvoChangePasswordContext()
{
    wipe(m_oldPassword);
    wipe(m_newPassword);
    m_wrappedKeyBlob.fill('\0');
}

QByteArray KorvoChangePasswordContext::resealedKeyBlob(const QByteArray &wrappedKeyBlob, const QString &oldPassword,
                                                       const QString &newPassword)
{
    if (wrappedKeyBlob.isEmpty() || oldPassword.isEmpty() || newPassword.isEmpty())
        return QByteArray();
    const crypto_engine engine = openssl_crypto_engine();
    crypto_buffer *blob = byteArrayToBuffer(wrappedKeyBlob);
    crypto_buffer *oldSecret = stringToBuffer(oldPassword);
    crypto_buffer *newSecret = stringToBuffer(newPassword);
    crypto_buffer *key = blob && oldSecret ? password_unprotect(&engine, blob, oldSecret) : nullptr;
    crypto_buffer *resealed = key && newSecret
                                  ? password_protect(&engine, kdf_algo_find(KDF_SCRYPT_N17), engine.default_cipher,
                                                     key, newSecret)
                                  : nullptr;
    crypto_buffer_destroy(&blob);
    crypto_buffer_destroy_zero(&oldSecret);
    crypto_buffer_destroy_zero(&newSecret);
    crypto_buffer_destroy_zero(&key);
    return bufferToByteArray(resealed, true);
}

bool KorvoChangePasswordContext::buildRequestJson(QJsonObject &json)
{
    const QByteArray blobt = resealedKeyBlob(m_wrappedKeyBlob, m_oldPassword, m_newPassword);
    const int headLength = settingsLength(blobt);
    if (headLength == 0)
        return false;
    // The sync mask: the server id hash and 32 random bytes under a key the
    // new password derives with the new blob's settings.
    const QString idHash = KorvoSessionState::activeUserIdHash();
    QByteArray key = deriveKeyFromPassword(m_newPassword, idHash, blobt.left(headLength));
    QByteArray random(32, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QByteArray syncMask = key.isEmpty() ? QByteArray() : legacyEncryptAesCfb1(idHash.toLatin1() + random, key);
    key.fill('\0');
    if (m_maskHash.isEmpty() || syncMask.isEmpty())
        return false;
    json.insert(QStringLiteral("mask_hash"), QString::fromLatin1(m_maskHash.toBase64()));
    json.insert(QStringLiteral("sync_mask"), QString::fromLatin1(syncMask.toBase64()));
    json.insert(QStringLiteral("blobt"), QString::fromLatin1(blobt.toBase64()));
    json.insert(QStringLiteral("verify"), 0);
    return true;
}

KorvoHttpRequest *KorvoChangePasswordContext::createRequest()
{
    return KorvoRequestForms::multipartInSession(*this, QStringLiteral("/doChangePw.php"));
}

bool KorvoChangePasswordContext::processResponse()
{
    apiStatus = shortBodyApiCode(replyBody.trimmed());
    if (apiStatus != ApiSuccess) {
        result = -1;
        errorText = apiStatus == 13 ? QCoreApplication::translate("KorvoChangePasswordContext", "Invalid password")
                                    : KorvoStatusTexts::lookup(apiStatus);
        qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ")
                                    + KorvoStatusTexts::lookup(apiStatus);
    }
    emit signalRequestCompleted(this);
    return succeeded();
}

bool KorvoChangePasswordContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

} // namespace KorvoCore
