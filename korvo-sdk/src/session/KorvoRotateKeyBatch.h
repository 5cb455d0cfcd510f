#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class CryptoInterfaceContext;
class CryptoInterfaceECCKeyPair;

namespace KorvoCore {

class KorvoKeyPair;
class KorvoSessionAccount;

// One batch of new message key pairs for the server: made, stored and
// described as the "/rotateKey.php" request body. The key pairs and the
// account's last key pair identifier are stored in one transaction, and
// identifiers are allocated under one process-wide lock, so two batches never
// share identifiers and a failed build leaves neither keys nor a moved
// identifier behind.
class KorvoRotateKeyBatch : public QObject
{
    Q_OBJECT

public:
    KorvoRotateKeyBatch(int keyCount, bool fallback, QObject *parent = nullptr);
    ~KorvoRotateKeyBatch() override;

    int keyCount() const { return m_keyCount; }
    bool fallback() const { return m_fallback; }
    bool uploadOk() const { return m_uploadOk; }
    // The identifiers the build stored, in order; empty before a build.
    QList<qint32> identifiers() const { return m_identifiers; }

    // false for a batch of no keys (resultCode -1, "ZERO keys to upload").
    bool checkPreconditions();
    // Makes the keys for the active session's account and context, stores
    // them and fills requestJson(); false when the session is closing or a
    // key cannot be made or stored.
    bool buildRequestJson();
    // The same over a given account and context (the session's by default).
    bool buildRequestJson(KorvoSessionAccount *account, const CryptoInterfaceContext *context);
    // {"keys": [{"eccid", "eccsig", "eccpub"}...], "fallback": 1 or 0}.
    QJsonObject requestJson() const { return m_json; }

    // The server's reply to the upload: resultCode 1 when the transport got a
    // reply, body the reply. Only a decimal number is a status; 0 succeeds.
    void processResponse(int resultCode, const QByteArray &body);
    // Ends the batch without a usable reply.
    void fail(int resultCode, int apiStatus, const QString &errorText);

    bool succeeded() const { return m_completed && m_apiStatus == 0 && m_resultCode == 1; }
    bool completed() const { return m_completed; }
    int apiStatus() const { return m_apiStatus; }
    int resultCode() const { return m_resultCode; }
    QString errorText() const { return m_errorText; }

signals:
    void signalRequestCompleted(KorvoCore::KorvoRotateKeyBatch *batch);

private:
    bool storeBatch(KorvoSessionAccount *account, const QList<std::shared_ptr<KorvoKeyPair>> &pairs);
    void complete();

    int m_keyCount = 0;
    bool m_fallback = false;
    bool m_uploadOk = true;
    bool m_completed = false;
    int m_apiStatus = 0;
    int m_resultCode = 0;
    QString m_errorText;
    QJsonObject m_json;
    QList<qint32> m_identifiers;
};

// A new, unsaved key pair record of a generated key pair: the private key
// sealed under the context's local storage key. Null without a key pair.
std::unique_ptr<KorvoKeyPair> convertCryptoInterfaceECCKeyPair(const CryptoInterfaceECCKeyPair *pair,
                                                               bool fallback,
                                                               const CryptoInterfaceContext *context);

} // namespace KorvoCore
