#pragma once

#include "runtime/KorvoLoginMode.h"

#include <QJsonObject>
#include <QString>

// The decisions of the session life cycle that depend on nothing but their
// inputs: what a switchboard kick code leads to, what a failed login counts
// towards the device lock-out, and what a switchboard error state does. The
// private part carries them out; the texts are its own (translation context
// "KorvoClientSdkPrivate").
class KorvoSessionRules
{
public:
    // The switchboard's kick codes.
    enum KickCode {
        PasswordChanged = 1,
        UserSuspended = 2,
        OidcLoginFailed = 3,
        OidcNeedMigrate = 4,
        AuthTokenMismatch = 5,
        DeviceSuspended = 6,
        LoginRateLimited = 7,
        ClientUpdateRequired = 8,
    };

    struct KickOutcome
    {
        enum Action { Logout, Relogin, ResetDevice };
        Action action = Logout;
        KorvoLoginMode::Mode mode = KorvoLoginMode::LOGIN_NATIVE; // for Logout
        bool showError = false;
        QString title;
        QString text;
        QJsonObject error;
    };
    static KickOutcome kickOutcome(int code, const QString &reason);

    struct LockoutOutcome
    {
        bool resetDevice = false;
        QString text;
    };
    // `attempts` is the failure count after this failure, `limit` the
    // policy's lock-out (0: none), `attemptsLeft` the server's count (-1:
    // none). A count at or above the limit resets the device, so a counter
    // that went past the limit (a limit lowered meanwhile) cannot escape it.
    static LockoutOutcome lockoutOutcome(int attempts, int limit, int attemptsLeft, bool databaseExists,
                                         const QString &errorText);

    // Whether a logout deletes the cached session keys and database key (so
    // the next start cannot sign in alone). A single-sign-on account keeps
    // them, a closing logout keeps them, and so do the modes after which the
    // same user signs in again at once.
    static bool logoutClearsCachedKeys(bool ssoNetworkStored, bool isclosing, KorvoLoginMode::Mode mode);

    struct SwitchboardErrorOutcome
    {
        enum Dashboard { Unchanged, ConnectedOn, ConnectedOff };
        Dashboard dashboard = Unchanged;
        int offReason = 0;
        QString errorText; // shown when not empty
        bool logout = false; // switchboard logout, then the user's logout
        bool resetNetwork = false;
        bool unhandled = false;
    };
    // Service state 4 (error) with its session status.
    static SwitchboardErrorOutcome switchboardError(int sessionStatus, bool loggingOut, int applicationState);
};
