#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QSqlRecord;

namespace KorvoCore {

class KorvoSessionAccount;

// One message key pair of this device: a row of Korvo_KeyPair. Senders
// encrypt to it by its identifier; its private key is kept sealed under the
// local storage key. An ordinary key pair is scheduled for expiry when first
// used; a fallback key pair stays active until a newer one is uploaded.
class KorvoKeyPair : public KorvoDBObject
{
    Q_OBJECT

public:
    // Loads the row with this identifier; empty (identifier 0) when there is
    // none or more than one.
    explicit KorvoKeyPair(qint32 identifier);
    // A key pair not yet stored.
    KorvoKeyPair(bool fallback, qint32 expireTime, qint32 identifier, const QByteArray &privateKey,
                 const QByteArray &publicKey, qint32 timestamp);
    ~KorvoKeyPair() override;

    bool save() override;
    // Bookkeeping after this key pair opened a message.
    void consume(KorvoSessionAccount *account);

    bool isEmpty() const { return identifier == 0; }

    qint32 identifier = 0;
    bool fallback = false;
    qint32 expireTime = 0;
    qint32 timestamp = 0;
    QByteArray privateKey;
    QByteArray publicKey;

    // Every stored pair with this identifier, each read from its own row,
    // oldest timestamp first; an empty list asks for a new fallback key.
    static QList<std::shared_ptr<KorvoKeyPair>> getKeyPairsWithID(qint32 identifier);
    static void expireUnusedKeyPairs(KorvoSessionAccount *account);
    static void expireFallbackKeyPairsBefore(qint32 identifier);
    static void keyPairMaintenance(KorvoSessionAccount *account);
    static int countActiveKeyPairs(bool includeFallback);
    static qint32 mostRecentFallbackKeyId();
    static qint32 highestKeyPairId();
    static qint32 activeFallbackKeyId(qint32 serverFallbackKeyId);
    // -1 the server's key is older than ours, 0 in step (or no key named),
    // 1 the server names a newer key than we have.
    static int verifySinceLastFallbackUpload(qint32 serverFallbackKeyId);
    static QString keyPairDumpText();
    static void logKeyPairs(bool fallbackOnly, qint32 highestIdentifier);

    // Lifetimes in seconds, set once at start-up.
    static void setKeyExpirations(qint32 fallback, qint32 unusedSkipped, qint32 normal);
    static qint32 fallbackKeyExpiration();
    static qint32 unusedKeyExpiration();
    static qint32 normalKeyExpiration();

    // Shared with the key pair factory.
    static std::atomic<bool> fallbackRotationNeeded;
    static std::atomic<qint64> lastFallbackUploadTime;

private:
    void load(qint32 identifier);
    void readRecord(const QSqlRecord &row);
    static QString expiryText(qint32 expireTime);
};

} // namespace KorvoCore
