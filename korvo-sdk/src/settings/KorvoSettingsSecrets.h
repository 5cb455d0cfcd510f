#pragma once

#include <QString>

class QSettings;

// Keeps secrets out of the settings files. The remembered password lives in
// the key storage; other secret texts that a settings store must hold (KOA
// proxy credentials, cloud tokens) are kept there encrypted with AES-256-GCM
// under a key that the key storage holds. Without a key storage the key is
// made for this run only, so such values do not outlive the process.
class KorvoSettingsSecrets
{
public:
    // The text to store in place of `plain`; empty stays empty. Empty too
    // when the value could not be protected: a caller that must not store
    // an empty text in that case uses tryProtect.
    static QString protect(const QString &plain);
    // Sets *stored to the text to store in place of `plain`. False, with
    // *stored empty, when the value cannot be protected (no settings key can
    // be kept): the caller then stores nothing and keeps its old value.
    static bool tryProtect(const QString &plain, QString *stored);
    // The plain text of a stored value; a value written before protection
    // existed is returned as it is. Empty when it does not decrypt.
    static QString reveal(const QString &stored);

    enum class Opened {
        Revealed,       // *text holds the value
        KeyUnavailable, // the settings key cannot be read now; try again later
        Damaged,        // fails its check under the key in hand: never readable
    };
    // As reveal, telling why a value could not be read.
    static Opened open(const QString &stored, QString *text);
    // The settings key is read from the key storage once and then held in
    // memory until another key storage is installed or this is called:
    // the session's end wipes it here, and the next use reads it again.
    static void forgetSettingsKey();
    // Whether a stored value is in the protected form.
    static bool isProtected(const QString &stored);
    // Re-stores clear secret values of a server-list store in the protected
    // form, and drops a value that fails its check under the settings key.
    // A value whose key cannot be read now is kept. Does nothing while no
    // key storage is installed.
    static void protectStoredSecrets(QSettings *store);

    // The password automatic login uses. An old encrypted file pair in the
    // data directory is moved into the key storage on first read.
    static QString readRememberedPassword();
    static bool storeRememberedPassword(const QString &password);
    // Forgets the remembered password everywhere, legacy files included.
    static void clearRememberedPassword();
};
