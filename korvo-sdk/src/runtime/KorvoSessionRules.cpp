#include "runtime/KorvoSessionRules.h"

#include "runtime/KorvoApplicationState.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("KorvoClientSdkPrivate", text);
}

KorvoSessionRules::KickOutcome logoutWith(KorvoLoginMode::Mode mode)
{
    KorvoSessionRules::KickOutcome outcome;
    outcome.action = KorvoSessionRules::KickOutcome::Logout;
    outcome.mode = mode;
    return outcome;
}

KorvoSessionRules::KickOutcome shown(KorvoSessionRules::KickOutcome outcome, const QString &title,
                                     const QString &text)
{
    outcome.showError = true;
    outcome.title = title;
    outcome.text = text;
    return outcome;
}

} // namespace

KorvoSessionRules::KickOutcome KorvoSessionRules::kickOutcome(int code, const QString &reason)
{
    switch (code) {
    case PasswordChanged:
        return shown(logoutWith(KorvoLoginMode::LOGIN_NATIVE), tr("PASSWORD CHANGED"),
                     tr("Your password has been changed and you have been logged out."));
    case UserSuspended: {
        KickOutcome outcome = shown(logoutWith(KorvoLoginMode::LOGIN_NATIVE), tr("SUSPENDED ACCOUNT"),
                                    tr("Your account has been suspended and you have been logged out."));
        outcome.error.insert(QStringLiteral("errorCode"), QStringLiteral("SUSPENDED_ACCOUNT"));
        return outcome;
    }
    case OidcLoginFailed:
        return logoutWith(KorvoLoginMode::LOGIN_SSO_EXPIRED);
    case OidcNeedMigrate: {
        KickOutcome outcome;
        outcome.action = KickOutcome::Relogin;
        return outcome;
    }
    case AuthTokenMismatch:
        return logoutWith(KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH);
    case DeviceSuspended: {
        KickOutcome outcome = shown(KickOutcome(), tr("SUSPENDED APP"),
                                    tr("Your app has been suspended and you have been logged out."));
        outcome.action = KickOutcome::ResetDevice;
        return outcome;
    }
    default:
        return shown(logoutWith(KorvoLoginMode::LOGIN_NATIVE), QString(),
                     tr("You have been logged out of the system.") + QLatin1Char('\n')
                         + tr("REASON: %1").arg(reason));
    }
}

KorvoSessionRules::LockoutOutcome KorvoSessionRules::lockoutOutcome(int attempts, int limit, int attemptsLeft,
                                                                    bool databaseExists, const QString &errorText)
{
    LockoutOutcome outcome;
    if (limit > 0 && databaseExists && attempts >= limit) {
        outcome.resetDevice = true;
        outcome.text = tr("Too many failed login attempts. Your device has been reset.");
        return outcome;
    }
    if (attemptsLeft >= 1 && attemptsLeft <= 3) {
        outcome.text = tr("You have %1 attempts left before your account will be suspended").arg(attemptsLeft);
    } else if (databaseExists && limit - attempts > 0 && limit - attempts <= 3) {
        outcome.text = tr("You have %1 attempts left before your device is reset").arg(limit - attempts);
    } else {
        outcome.text = errorText;
    }
    return outcome;
}

bool KorvoSessionRules::logoutClearsCachedKeys(bool ssoNetworkStored, bool isclosing, KorvoLoginMode::Mode mode)
{
    if (ssoNetworkStored || isclosing)
        return false;
    return mode != KorvoLoginMode::LOGIN_SSO_EXPIRED && mode != KorvoLoginMode::LOGIN_SSO_MIGRATION
        && mode != KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH;
}

KorvoSessionRules::SwitchboardErrorOutcome KorvoSessionRules::switchboardError(int sessionStatus, bool loggingOut,
                                                                               int applicationState)
{
    SwitchboardErrorOutcome outcome;
    switch (sessionStatus) {
    case 0:
        outcome.dashboard = SwitchboardErrorOutcome::ConnectedOff;
        outcome.offReason = 2;
        break;
    case 1:
        outcome.dashboard = SwitchboardErrorOutcome::ConnectedOn;
        outcome.errorText =
            tr("Switchboard authentication failed, you are being logged out, please try again later.");
        outcome.logout = true;
        break;
    case 2:
        // The switchboard's own logout while this client logs out is expected.
        if (loggingOut)
            break;
        outcome.dashboard = SwitchboardErrorOutcome::ConnectedOff;
        if (applicationState == KorvoApplicationState::LOGIN_COMPLETE) {
            outcome.errorText = tr("Switchboard currently unavailable at login time. You are being logged out, "
                                   "please try again later.");
            outcome.logout = true;
        }
        break;
    case 7:
        outcome.dashboard = SwitchboardErrorOutcome::ConnectedOn;
        outcome.errorText = tr("Server connectivity error has occurred, message synchronization cannot proceed. "
                               "You are being logged out, please try again later.");
        outcome.logout = true;
        break;
    case 8:
        outcome.dashboard = SwitchboardErrorOutcome::ConnectedOff;
        outcome.offReason = 1;
        outcome.resetNetwork = true;
        break;
    default:
        outcome.unhandled = true;
        break;
    }
    return outcome;
}
