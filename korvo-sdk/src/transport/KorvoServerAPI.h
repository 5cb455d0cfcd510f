#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace KorvoCore {

class KorvoSession;

// The envelope of server requests, the second base of every request context.
// In session the request JSON carries a small identity header and is sealed
// under the session key; out of session it is sealed under a fresh
// per-request key that travels wrapped (RSA, PKCS #1 v1.5) for every server
// key.
class KorvoServerAPI
{
public:
    enum ApiErrors : int {
        ApiSuccess = 0,
        ApiUnknown = -2,
        ApiValidationError = 9,
        ApiConflict = 68,
        ApiSessionExpired = 77,
        ApiNetworkFailure = -100,
    };

    enum CryptoResult : int { CryptoOk = 0, CryptoNoKey = 1, CryptoNoData = 2, CryptoNoSession = 3 };

    explicit KorvoServerAPI(KorvoSession *session);
    ~KorvoServerAPI();

    // The client type (2: enterprise) and the dedicated-cloud edition flag:
    // those take their server keys from the network's configuration instead
    // of the built-in ones. Set once at start-up.
    static void setClientEdition(int clientType, bool dedicatedCloud);
    static void setServerKeys(const QStringList &pems);
    static QStringList serverKeys();
    // The keys built into this build (configuration of the build).
    static QStringList builtInServerKeys();
    // Forget every key; for tests that build contexts in one process.
    static void resetServerKeysForTest();

    ApiErrors apiStatus() const;
    KorvoSession *session() const { return m_session; }
    int cryptoResult() const { return m_cryptoResult; }

    QJsonObject getServerHeader() const;
    QString encryptInSession(const QString &json, bool useRefreshKey);
    QString decryptInSession(const QByteArray &body);
    // The same on UTF-8 bytes, without a round trip through QString.
    QByteArray encryptInSessionBytes(const QByteArray &json, bool useRefreshKey);
    QByteArray decryptInSessionBytes(const QByteArray &body);

    static bool encryptOutOfSession(const QByteArray &json, QByteArray &keyBase64,
                                    QByteArray &bodyBase64, QString &wrappedKeys);
    static QByteArray rsaEncryptWithPublicKey(const QByteArray &data, const QString &pem);
    static QString wrapKeyForServers(const QByteArray &key, const QStringList &pems);

protected:
    KorvoSession *m_session = nullptr;
    int m_cryptoResult = CryptoOk;
};

} // namespace KorvoCore
