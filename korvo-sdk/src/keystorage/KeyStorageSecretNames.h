#pragma once

#include <QString>

// The one list of secrets the key storage holds, and where each may live.
// The manager, the file store and the settings all ask here, so a secret
// added for one of them is known to the others.
//
// Every secret has an owner-only file of its own for runs without a usable
// keychain. Some are kept out of those files while the keychain works: the
// random cipher keys that unwrap the cached session and database keys (the
// files alone must never open the others), and the settings' own secrets.
class KeyStorageSecretNames
{
public:
    static const QString SessionCacheKey;      // "session.cacheKey"
    static const QString SessionEncLocalData;  // "session.encLocalData"
    static const QString DatabaseRandomKey;    // "dbkey.randomKey"
    static const QString DatabaseEncData;      // "dbkey.encData"
    static const QString RememberedPassword;   // "korvoRememberedPassword"
    static const QString SettingsSecretsKey;   // "korvoSettingsSecretsKey"

    // The file name of a secret in the data directory, or empty for a name
    // the key storage does not know.
    static QString fileName(const QString &name);
    static bool isKnown(const QString &name);
    // Whether the secret goes to its file only while the keychain is unusable.
    static bool isKeptOutOfFiles(const QString &name);
};
