#include "session/KorvoRotateKeyBatch.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoKeyObjects.h"
#include "database/KorvoDBAdapter.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionState.h"

#include <QDebug>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>

namespace KorvoCore {

namespace {

// Held from reading the account's last identifier until the batch that
// follows it is stored, so overlapping batches take distinct identifiers.
QMutex &identifierLock()
{
    static QMutex mutex;
    return mutex;
}

bool isDecimal(const QByteArray &body)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    return decimal.match(QString::fromLatin1(body.trimmed())).hasMatch();
}

} // namespace

std::unique_ptr<KorvoKeyPair> convertCryptoInterfaceECCKeyPair(const CryptoInterfaceECCKeyPair *pair,
                                                               bool fallback,
                                                               const CryptoInterfaceContext *context)
{
    if (!pair) {
        qWarning() << "convertCryptoInterfaceECCKeyPair: keypair is nullptr";
        return nullptr;
    }
    const QByteArray sealed = ctxEncryptLocalData(context, pair->privateKey);
    return std::make_unique<KorvoKeyPair>(fallback, 0, qint32(pair->identifier), sealed,
                                          pair->publicKey, 0);
}

KorvoRotateKeyBatch::KorvoRotateKeyBatch(int keyCount, bool fallback, QObject *parent)
    : QObject(parent), m_keyCount(keyCount), m_fallback(fallback)
{
}

KorvoRotateKeyBatch::~KorvoRotateKeyBatch() = default;

bool KorvoRotateKeyBatch::checkPreconditions()
{
    if (m_keyCount > 0)
        return true;
    qWarning() << "ROTATE KEY: ZERO keys to upload.";
    m_resultCode = -1;
    m_errorText = QStringLiteral("ZERO keys to upload");
    return false;
}

bool KorvoRotateKeyBatch::buildRequestJson()
{
    KorvoSession *session = KorvoSessionState::activeSession();
    if (!session)
        return false;
    const auto context = KorvoSessionState::activeCryptoContext();
    return buildRequestJson(session->account(), context.get());
}

bool KorvoRotateKeyBatch::buildRequestJson(KorvoSessionAccount *account,
                                           const CryptoInterfaceContext *context)
{
    if (!account)
        return false;
    if (!context) {
        qWarning() << "ROTATE KEYS: Aborting, crypto context torn down (session closing).";
        m_uploadOk = false;
        return false;
    }
    m_uploadOk = true;
    QMutexLocker idLock(&identifierLock());
    const qint64 first = account->lastKeyPairId() + 1;
    QList<std::shared_ptr<KorvoKeyPair>> pairs;
    QJsonArray keys;
    for (int i = 0; i < m_keyCount; ++i) {
        const auto generated = ctxGenerateEphemeralKeyPair(context, quint32(first + i));
        std::shared_ptr<KorvoKeyPair> record =
            convertCryptoInterfaceECCKeyPair(generated.get(), m_fallback && i == 0, context);
        if (!record || record->privateKey.isEmpty()) {
            qWarning() << "Rotate Keys:: Failed to save to db keys.";
            m_uploadOk = false;
            return false;
        }
        keys.append(QJsonObject{
            {QStringLiteral("eccid"), qint64(first + i)},
            {QStringLiteral("eccsig"), QString::fromLatin1(generated->signature.toBase64())},
            {QStringLiteral("eccpub"), QString::fromLatin1(generated->publicKey.toBase64())},
        });
        pairs.append(std::move(record));
    }
    if (!storeBatch(account, pairs)) {
        qWarning() << "Rotate Keys:: Failed to save to db keys.";
        m_uploadOk = false;
        return false;
    }
    for (const auto &pair : std::as_const(pairs))
        m_identifiers.append(pair->identifier);
    m_json.insert(QStringLiteral("keys"), keys);
    m_json.insert(QStringLiteral("fallback"), m_fallback ? 1 : 0);
    return m_uploadOk;
}

bool KorvoRotateKeyBatch::storeBatch(KorvoSessionAccount *account,
                                     const QList<std::shared_ptr<KorvoKeyPair>> &pairs)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    if (!db.transaction())
        return false;
    const qint64 previous = account->lastKeyPairId();
    bool stored = true;
    for (const auto &pair : pairs) {
        if (!pair->save()) {
            stored = false;
            break;
        }
    }
    if (stored && !pairs.isEmpty()) {
        account->setLastKeyPairId(pairs.last()->identifier);
        stored = account->save();
    }
    if (stored && db.commit())
        return true;
    db.rollback();
    account->setLastKeyPairId(previous);
    return false;
}

void KorvoRotateKeyBatch::processResponse(int resultCode, const QByteArray &body)
{
    if (m_completed)
        return;
    m_resultCode = resultCode;
    if (body.isEmpty()) {
        m_resultCode = -1;
        m_apiStatus = -2;
    } else if (!isDecimal(body)) {
        // A reply that is no status at all is no acceptance.
        m_resultCode = -1;
        m_apiStatus = -2;
        m_errorText = QStringLiteral("Unreadable reply to the key upload.");
    } else {
        m_apiStatus = body.trimmed().toInt();
    }
    if (!(m_apiStatus == 0 && m_resultCode == 1))
        qCritical().noquote() << QStringLiteral("ROTATE KEY: Upload failed: %1(%2)").arg(m_apiStatus).arg(m_resultCode);
    complete();
}

void KorvoRotateKeyBatch::fail(int resultCode, int apiStatus, const QString &errorText)
{
    if (m_completed)
        return;
    m_resultCode = resultCode;
    m_apiStatus = apiStatus;
    if (!errorText.isEmpty())
        m_errorText = errorText;
    else if (!m_uploadOk)
        m_errorText = QStringLiteral("Error saving keypairs (see logs), aborting key upload.");
    complete();
}

void KorvoRotateKeyBatch::complete()
{
    if (m_completed)
        return;
    m_completed = true;
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
