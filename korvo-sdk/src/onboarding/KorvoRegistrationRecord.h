#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class CryptoInterfaceContextGen;
class CryptoInterfaceDevInfo;
class CryptoInterfaceECCKeyPair;
class CryptoInterfaceRootKeys;

namespace KorvoCore {

// What a password registration gathers: the device's derived identifiers,
// the account's crypto context once made, and the values the registration
// JSON is built from. Secrets are wiped when the record goes.
struct KorvoRegistrationRecord
{
    KorvoRegistrationRecord(const QString &deviceId, const QByteArray &deviceSalt);
    ~KorvoRegistrationRecord();
    KorvoRegistrationRecord(const KorvoRegistrationRecord &) = delete;
    KorvoRegistrationRecord &operator=(const KorvoRegistrationRecord &) = delete;

    std::unique_ptr<CryptoInterfaceDevInfo> deviceInfo;
    std::unique_ptr<CryptoInterfaceContextGen> account; // the account crypto context

    QString deviceId;
    QString userName;
    QString password;
    QString atoCode;
    QString deviceType;
    QString descriptionHash;
    QString description;
    QByteArray maskHash;
    QString syncMask;
    QString userNameHash;
    bool atoEnabled = false;
    bool changePassword = false;
    QByteArray nodePublicKey; // the node identity's public key ("blobe")
    bool hasNodeKey = false;
    std::unique_ptr<CryptoInterfaceECCKeyPair> fallbackKey;
    QByteArray blobr;
    QByteArray salt;
    int newAccount = 0;
    int detailsSet = 0;
    int existingAccount = 0;
    int rekey = 0;
    int option4 = 0;
    QString eUsername;
    QString transactionId;
    QString challenge;
    const CryptoInterfaceRootKeys *rootKeys = nullptr; // the caller's, not owned
    QString maskText;
    QByteArray rootPublicKey;
    QByteArray blobw;
    QByteArray blobt;
    QByteArray nodeSignature;
    QByteArray passwordStorageKeys;
    int attemptsRemaining = 0;
};

// The password proof of the sign-in's salt step: the account's stored KDF
// parameters, the key derived from the password with them, and the hex
// extra input (the user-name hash) it was salted with.
struct KorvoRegistrationPasswordKey
{
    ~KorvoRegistrationPasswordKey();

    QByteArray kdfParameters;
    QByteArray derivedKey;
    QString extraHex;
};

// Overwrites the characters in place and empties the text.
void wipeText(QString &text);

} // namespace KorvoCore
