#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;
class QSettings;

// What the preferences object needs of subsystems that are built elsewhere.
// Each owner installs its callables at start-up; an empty one answers the
// fallback named beside it.
struct KorvoPreferenceHooks
{
    // Network policy (the environment manager). Fallbacks: false, except
    // those marked.
    std::function<QObject *()> policyObject; // for its change signals; may be null
    std::function<bool()> enabled2FA;
    std::function<bool()> active2FA;
    std::function<void(bool)> setEnabled2FA; // persisted with the account
    std::function<void(bool)> setActive2FA;  // persisted with the account
    std::function<bool()> forceTcpCall;
    std::function<bool()> mlsServiceEnabled;
    std::function<bool()> mlsProtocolEnabled;
    std::function<bool()> locationEnabled;
    std::function<bool()> locationAllowMaps;
    std::function<bool()> enableFileManagement;
    std::function<void(bool)> setPolicyCleanAttachments;

    // Logger.
    std::function<void()> startLogging;
    std::function<void()> stopLogging;
    std::function<void(bool)> setLoggerEmulateProduction;
    std::function<void(bool)> setLoggerExtended;

    // The message service's resend manager: true starts its scan, false shuts
    // it down. Empty while there is no resend manager.
    std::function<void(bool)> resendManagerControl;

    // Two-factor requests through the runtime. Each calls `done` once, from
    // any thread.
    std::function<void(std::function<void(bool ok, const QString &secret)> done)> requestTwoFactorSecret;
    std::function<void(const QString &code, bool disable, std::function<void(bool ok)> done)> confirmTwoFactor;

    // The current session.
    std::function<bool()> cachedDBKeyExists;
    // The session's local-storage codec; an empty result means it failed.
    std::function<QByteArray(const QString &)> encryptLocalString;
    std::function<QString(const QByteArray &, bool *ok)> decryptLocalString;

    // The crash reporter: closes it, true on success. Fallback: true.
    std::function<bool()> closeCrashReporter;

    // KOA: the vendor's locally stored files, and the server-list stores of
    // the facade's private part and of the runtime (null when absent).
    std::function<void()> clearVendorFiles;
    std::function<QSettings *()> serverListStore;
    std::function<QSettings *()> runtimeServerListStore;

    static KorvoPreferenceHooks &instance();
};
