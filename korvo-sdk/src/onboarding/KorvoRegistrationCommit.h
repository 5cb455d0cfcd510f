#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace KorvoCore {

class KorvoAccount;
class KorvoKeyPair;
class KorvoRegistrationECKey;

// What the registration request sends and what is saved once the server
// accepted it. Shared between the commit result and the request.
struct KorvoRegistrationRequestData
{
    KorvoRegistrationRequestData();
    ~KorvoRegistrationRequestData();
    KorvoRegistrationRequestData(const KorvoRegistrationRequestData &) = delete;
    KorvoRegistrationRequestData &operator=(const KorvoRegistrationRequestData &) = delete;

    QByteArray jsonSecure; // the encrypted body, Base64
    QString jsonId;        // the body key wrapped for the servers
    QByteArray json;       // the plain compact JSON
    QByteArray key;        // the body key, Base64
    std::unique_ptr<KorvoRegistrationECKey> fallbackKey;
    // The prepared account values.
    QByteArray encryptedUserName;
    QByteArray encryptedAppId;
    QByteArray encryptedNodePrivateKey;
    QByteArray encryptedRootPrivateKey;
    QByteArray refreshKey;
    int sixDigitNumber = 0;
    QByteArray storageKeys; // serialised
};

// The result of one commit: the request data and the account row and first
// key pair, built but not saved. The rows go to the database object reaper
// when the result is replaced or dropped.
struct KorvoRegistrationCommit
{
    KorvoRegistrationCommit();
    ~KorvoRegistrationCommit();
    KorvoRegistrationCommit(const KorvoRegistrationCommit &) = delete;
    KorvoRegistrationCommit &operator=(const KorvoRegistrationCommit &) = delete;

    std::shared_ptr<KorvoRegistrationRequestData> request;
    KorvoAccount *account = nullptr; // owned until handed on (take them out to keep them)
    KorvoKeyPair *keyPair = nullptr;
};

} // namespace KorvoCore
