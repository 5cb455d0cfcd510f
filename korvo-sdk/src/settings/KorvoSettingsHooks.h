#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What the settings stores need of subsystems that are built elsewhere: the
// network policy, the request transport, the message translation, the KOA
// vendor and the legacy password codec. Each is a plain callable that its
// owner installs at start-up; an empty one answers the documented fallback.
struct KorvoSettingsHooks
{
    // Network policy.
    std::function<bool()> presenceAllowed;        // fallback true
    std::function<bool()> alwaysReauthenticate;   // fallback false
    std::function<bool()> twoFactorEnabled;       // "enabled2FA", fallback false
    // The policy's enableKOA; nullopt while there is no environment manager.
    std::function<std::optional<bool>()> koaPolicyEnabled;
    // Calls the given function whenever the policy's alwaysReauthenticate changes.
    std::function<void(std::function<void()>)> connectAlwaysReauthenticateChanged;

    // Request transport: the current base URL (configured, else the edition
    // default). Fallback: the edition default.
    std::function<QString()> transportBaseUrl;

    // Message translation: the target language.
    std::function<void(const QString &)> setTranslationLanguage;

    // Whether the runtime has a KOA vendor object. Fallback false.
    std::function<bool()> hasKoaVendor;

    // Decodes the legacy remembered-password pair (cache key file, wrapped
    // text file) into its text; nullopt when the pair does not decode.
    std::function<std::optional<QString>(const QByteArray &, const QByteArray &)> legacyPasswordFromPair;
    // Clears the remembered credentials of the session layer.
    std::function<void()> clearRememberedCredentials;

    static KorvoSettingsHooks &instance();
};
