#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class CryptoInterfaceContext;
class CryptoInterfaceContextGen;
class CryptoInterfaceDevInfo;
class CryptoInterfaceECCKeyPair;
class CryptoInterfaceRootKeys;
class korvoDBEvent;

namespace KorvoCore {
class KorvoSession;
}

// One single sign-on registration, recovery or move to single sign-on of
// this device: the caller's inputs, the device's derived identifiers and the
// account's crypto context. Once the server accepted the registration,
// initKorvoAccount caches the session keys in the key store and creates the
// encrypted database with the account row and the first fallback key pair.
//
// The context owns its crypto context and fallback key; passwords, keys and
// recovery data it holds are wiped when it goes.
class KorvoRegistrationContext : public QObject
{
    Q_OBJECT

public:
    KorvoRegistrationContext(const QString &userName, const QString &transactionId,
                             QObject *parent = nullptr);
    ~KorvoRegistrationContext() override;

    // The inputs of an existing account (any may stay empty).
    void setRecoveryData(const QByteArray &data) { m_recoveryData = data; }
    void setRecoveryKey(const QString &base32Text) { m_recoveryKey = base32Text; }
    void setPasswordData(const QByteArray &data) { m_passwordData = data; }
    void setPassword(const QString &password) { m_password = password; }
    // Root keys received from another device (not owned; must outlive
    // generateContext).
    void setRootKeys(const CryptoInterfaceRootKeys *rootKeys) { m_rootKeys = rootKeys; }

    // A device salt that is empty makes a new random one.
    bool createDeviceInfo(const QString &deviceId, const QByteArray &deviceSalt);
    bool generateContext(bool makeDeviceKeys);

    QString userName() const { return m_userName; }
    QString userNameHash() const { return m_userNameHash; }
    QString transactionId() const { return m_transactionId; }
    QByteArray nodeSignature() const { return m_nodeSignature; }
    QByteArray refreshKey() const { return m_refreshKey; }
    const CryptoInterfaceECCKeyPair *fallbackKey() const { return m_fallbackKey.get(); }
    const CryptoInterfaceContext *cryptoContext() const;

    QString appId() const;
    QByteArray nodeSigningPublicKey() const;
    QByteArray rootSigningPublicKey() const;
    QByteArray deviceSalt() const;
    QByteArray messageProtocolId() const;
    QByteArray serverCommunicationId() const;
    QByteArray exportRecoveryData() const;
    QByteArray masterRecoveryKey() const;
    QByteArray storageKeysData() const;

    // Writes a fresh session key pair to the key store, reads it back and
    // answers the database key it opens to; empty on any failure.
    QString cacheKeys();
    // The serialised storage keys of a session key pair; empty on failure.
    static QByteArray decodeCachedKeys(const QByteArray &encLocalData, const QByteArray &cacheKey,
                                       const QString &deviceId);
    static bool passwordCacheDecode(const QByteArray &encLocalData, const QByteArray &cacheKey,
                                    const CryptoInterfaceDevInfo &deviceInfo, QByteArray &out);
    // Caches the keys, opens the new database and saves the account row and
    // fallback key pair. False, with no database opened, when the keys could
    // not be cached; false when a row could not be saved.
    bool initKorvoAccount(korvoDBEvent *listener, KorvoCore::KorvoSession *session);

signals:
    // One key-storage resolution for the metrics.
    void keyStorageEventReported(const QString &operation, bool success, bool secondaryOnly);

private:
    bool makeContext(const QByteArray &userId);

    QString m_userName;
    QString m_userNameHash;
    QString m_transactionId;
    QByteArray m_recoveryData;
    QString m_recoveryKey;
    QByteArray m_passwordData;
    QString m_password;
    const CryptoInterfaceRootKeys *m_rootKeys = nullptr;
    QByteArray m_nodeSignature;
    QByteArray m_refreshKey;
    std::unique_ptr<CryptoInterfaceECCKeyPair> m_fallbackKey;
    std::unique_ptr<CryptoInterfaceDevInfo> m_deviceInfo;
    std::unique_ptr<CryptoInterfaceContextGen> m_cryptoContext;
    QString m_deviceId;
};
