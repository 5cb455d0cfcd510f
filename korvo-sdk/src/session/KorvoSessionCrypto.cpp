#include "session/KorvoSessionCrypto.h"

#include "ConvoBackup.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/SecretBytes.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionState.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace KorvoCore {

namespace {

int checkInput(const char *function, const KorvoSession *session, const QByteArray &data,
               QByteArray &key, bool refreshKey)
{
    if (!session) {
        qWarning().noquote() << QStringLiteral("%1 error: no session").arg(QLatin1String(function));
        return SessionCryptoNoSession;
    }
    if (data.isEmpty()) {
        qWarning().noquote() << QStringLiteral("%1 error: missing data").arg(QLatin1String(function));
        return SessionCryptoNoData;
    }
    key = refreshKey ? KorvoSessionState::activeRefreshKey() : KorvoSessionState::activeSessionKey();
    if (key.isEmpty()) {
        qWarning().noquote() << QStringLiteral("%1 error: no refresh key").arg(QLatin1String(function));
        return SessionCryptoNoKey;
    }
    return SessionCryptoDone;
}

} // namespace

int activeSessionEncodeDataGCM(const KorvoSession *session, const QByteArray &data,
                               QByteArray &out, bool refreshKey)
{
    QByteArray key;
    const int code = checkInput("activeSessionEncodeDataGCM", session, data, key, refreshKey);
    if (code != SessionCryptoDone)
        return code;
    out = cipherKeyEncrypt(data, key);
    SecretBytes::wipe(key);
    return out.isEmpty() ? SessionCryptoFailed : SessionCryptoDone;
}

int activeSessionDecodeDataGCM(const KorvoSession *session, const QByteArray &data,
                               QByteArray &out, bool refreshKey)
{
    QByteArray key;
    const int code = checkInput("activeSessionDecodeDataGCM", session, data, key, refreshKey);
    if (code != SessionCryptoDone)
        return code;
    out = cipherKeyDecryptData(data, key);
    SecretBytes::wipe(key);
    return out.isEmpty() ? SessionCryptoFailed : SessionCryptoDone;
}

int activeSessionEncodeTextGCM(const KorvoSession *session, const QString &text, QString &out,
                               bool refreshKey)
{
    QByteArray sealed;
    const int code = activeSessionEncodeDataGCM(session, text.toUtf8(), sealed, refreshKey);
    out = sealed.isEmpty() ? QString() : QString::fromLatin1(sealed.toBase64());
    return code;
}

QByteArray activeSessionEncryptNumber(int value, int *ok)
{
    const auto context = KorvoSessionState::activeCryptoContext();
    const QByteArray sealed = ctxEncryptLocalString(context.get(), QString::number(value));
    if (!sealed.isEmpty() && ok)
        *ok = 1;
    return sealed;
}

int activeSessionDecryptNumber(const QByteArray &bytes, int defaultValue, int *ok)
{
    if (bytes.isEmpty())
        return defaultValue;
    const auto context = KorvoSessionState::activeCryptoContext();
    bool read = false;
    const int value = ctxDecryptLocalString(bytes, context.get()).toInt(&read);
    if (!read)
        return defaultValue;
    if (ok)
        *ok = 1;
    return value;
}

void convoBackupMemberCounts(const ConvoBackup &backup, int &total, QList<int> &counts)
{
    counts.clear();
    total = 0;
    for (const auto &room : backup.rooms()) {
        const int members = room.has_state() ? room.state().activemembers_size() : 0;
        counts.append(members);
        total += members;
    }
    total += 2 * backup.convos_size();
}

QByteArray serializeConvoBackup(qint64 stamp, const KorvoSession *session, ConvoBackupCounts *counts)
{
    ConvoBackup backup;
    if (!KorvoSession::hooks()->backupConvos(&backup, 1, 0, stamp))
        return QByteArray();
    if (counts) {
        counts->conversationCount = backup.convos_size() + backup.rooms_size();
        convoBackupMemberCounts(backup, counts->totalMemberCount, counts->memberCounts);
    }
    std::string bytes;
    if (!backup.SerializeToString(&bytes) || !session)
        return QByteArray();
    const auto context = KorvoSessionState::activeCryptoContext();
    if (!context) {
        qWarning() << "SERIALIZE CONVO BACKUP: Aborting, crypto context torn down (session closing).";
        return QByteArray();
    }
    qDebug().nospace() << "SERIALIZE CONVO BACKUP: { rooms/groups : " << backup.rooms_size()
                       << ", convos : " << backup.convos_size() << " }";
    const QByteArray sealed =
        ctxEncryptRemoteData(context.get(), QByteArray::fromStdString(bytes));
    if (counts)
        counts->size = sealed.size();
    return sealed;
}

bool parseConvoBackup(const QByteArray &data, const KorvoSession *session, ConvoBackup &backup)
{
    if (!session)
        return false;
    const auto context = KorvoSessionState::activeCryptoContext();
    if (!context) {
        qWarning() << "PARSE CONVO BACKUP: Aborting, crypto context torn down (session closing).";
        return false;
    }
    const QByteArray plain = ctxDecryptRemoteData(context.get(), data);
    if (plain.isEmpty()) {
        qDebug() << "KORVO CONVO BACKUP: Error - Decryption Error.";
        return false;
    }
    if (!backup.ParseFromArray(plain.constData(), int(plain.size()))) {
        qInfo() << "KORVO CONVO BACKUP: Error - Protocol Buffer Parsing Error.";
        return false;
    }
    qInfo().nospace() << "SERIALIZE CONVO RESTORE: { rooms/groups : " << backup.rooms_size()
                      << ", convos : " << backup.convos_size() << " }";
    return true;
}

QVariantMap decryptProvisionData(const QByteArray &response, const QString &keyText, int &status)
{
    if (response.size() <= 2) {
        bool ok = false;
        const int value = response.toInt(&ok);
        status = ok ? value : 0;
        return {};
    }
    QByteArray key = QByteArray::fromBase64(keyText.toLatin1());
    if (key.isEmpty()) {
        qWarning() << "Unable to decrypt out of user provision data: invalid key";
        return {};
    }
    QByteArray plain = cipherKeyDecryptData(response, key);
    SecretBytes::wipe(key);
    // The server writes UTF-8 JSON; parse the bytes as they are.
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    SecretBytes::wipe(plain);
    if (document.isEmpty())
        return {};
    return document.object().toVariantMap();
}

} // namespace KorvoCore
