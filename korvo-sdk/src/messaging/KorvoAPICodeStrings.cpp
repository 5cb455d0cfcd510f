#include "messaging/KorvoAPICodeStrings.h"

#include <QMutex>
#include <QMutexLocker>

namespace KorvoCore {

namespace {

QMutex &supportMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &supportAddressValue()
{
    static QString address;
    return address;
}

const char *const kDefaultText = QT_TRANSLATE_NOOP(
    "KorvoCore::KorvoAPICodeStrings",
    "An unknown error has occurred [%1]. \nIf you continue to see this message please contact Korvo support.");

} // namespace

KorvoAPICodeStrings::KorvoAPICodeStrings()
    : m_codes{
        {-100, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Request aborted due to network error, or service unavailable."), false}},
        {-34, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "No verified apps found for %1"), false}},
        {-33, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Automatic verification of %1 key has failed. If this error persists, please contact "), true}},
        {-2, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Korvo status unknown."), false}},
        {-1, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Korvo status is blob."), false}},
        {0, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Korvo status OK."), false}},
        {1, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Unexpected Korvo database error."), false}},
        {2, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "%1 is not a valid korvoID."), false}},
        {3, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Your account has been suspended. If you feel this is in error please contact us by email at "), true}},
        {4, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Your app is currently suspended. \nIf you feel this is in error, please contact "), true}},
        {5, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Device not in the account"), false}},
        {6, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Email already exists"), false}},
        {7, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "App already exists"), false}},
        {8, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Device ID change detected."), false}},
        {9, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Validation Error"), false}},
        {10, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Your current privacy settings do not allow you to message %1."), false}},
        {11, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "%1 is not currently accepting messages from you."), false}},
        {12, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "The username you entered does not currently have Sync mode enabled. \nPlease enable it from the Account screen on an existing device."), false}},
        {13, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Either the username or password you entered was invalid."), false}},
        {14, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "A maximum amount of attempts has been reached while trying to Sync this Korvo ID within the last 24 hours.  Please try again after waiting 24 hours.  If you believe this is an error, please contact Korvo support."), false}},
        {15, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "You have previously logged in to Korvo using an Android device \nwith the tag %1. \nTap \"Continue\" to suspend your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected."), false}},
        {16, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Empty user list."), false}},
        {17, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "AES Decryption Error."), false}},
        {18, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "SIEM Rate Limit."), false}},
        {19, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Device banned"), false}},
        {20, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Cache OK"), false}},
        {21, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Korvo has detected that your privacy list is out of date \nand is currently being updated. Please retry when the update has completed."), false}},
        {22, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "You can't perform a search for your own username."), false}},
        {23, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "ECC max keys."), false}},
        {24, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "%1 is currently not an active user."), false}},
        {25, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Voice connection error."), false}},
        {26, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Migration error."), false}},
        {27, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "No devices for self user."), false}},
        {28, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "An unknown error has occured while registering your account.  If you continue to see this message, please contact Korvo support."), false}},
        {29, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Invalid business email domain"), false}},
        {30, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Wrong cell auth code"), false}},
        {31, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "attempt to join the specified network is invalid/unauthorized"), false}},
        {33, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Registration Token has expired"), false}},
        {34, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Cannot provision into SCIF network"), false}},
        {35, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Cannot provision into PRO network"), false}},
        {50, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Voice connection error."), false}},
        {51, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "User not migrated"), false}},
        {52, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Two-factor authentication enabled, login requires one-time passcode."), false}},
        {53, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Two-factor authentication already enabled, 2FA configuration request denied."), false}},
        {54, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "User Key already set."), false}},
        {55, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "SSO Provisioning failed."), false}},
        {56, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "SSO Session has expired, please reauthenticate to log back in."), false}},
        {57, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "SSO Session tokens are invalid for login, please reauthenticate to log back in."), false}},
        {58, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Your Network uses SSO, please enter your Company_ID"), false}},
        {59, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "You are active in another Network, please login to your appropriate network."), false}},
        {60, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "There was an error loading the KOA configuration from the server. Please try again later or contact support if the issue persists."), false}},
        {61, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Please assign another administrator to this network before leaving."), false}},
        {62, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "An incorrect verification code was entered"), false}},
        {63, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Device has been reset for previously removed/deleted user acount."), false}},
        {65, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Error - service unreachable 65. Please try again later or contact support if the issue persists."), false}},
        {76, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Unauthorized users."), false}},
        {77, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "The session has expired."), false}},
        {81, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Issue interfacing with TDF provider."), false}},
        {1062, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "There was a problem initializing the database. You must click 'Reset App' below to fix the issue. Please be advised you may experience a loss in data."), false}},
        {1063, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "A verification code is required to register"), false}},
        {2000, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Message compose failure, could not create message."), false}},
        {2001, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Server network failure, no connectivity to server."), false}},
        {2002, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Message delivery failure, check your network connection."), false}},
        {2003, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Message upload failure, general server processing error."), false}},
        {2004, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Message upload failure, rejected by server as possible duplicate."), false}},
        {2005, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Message upload failure, missing compliance information."), false}},
        {2012, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, invalid metadata/membership fields."), false}},
        {2013, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, invalid room generation, does not match server."), false}},
        {2014, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, sender is not member of room."), false}},
        {2015, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, sender attempting to execute room state operations, but not moderator."), false}},
        {2016, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, no moderators left in room, last moderator cannot leave."), false}},
        {2017, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "Room state error, room not found."), false}},
        {3000, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS general processing error."), false}},
        {3001, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS users not found."), false}},
        {3002, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS required commit failed."), false}},
        {3003, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS duplicate message."), false}},
        {3004, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS operation missing required metadata. "), false}},
        {3005, {QT_TRANSLATE_NOOP("KorvoCore::KorvoAPICodeStrings", "MLS service is disabled for network or operation. "), false}},
      }
{
}

const KorvoAPICodeStrings &KorvoAPICodeStrings::table()
{
    static const KorvoAPICodeStrings instance;
    return instance;
}

QString KorvoAPICodeStrings::messageForCode(int code, const QString &argument)
{
    const auto &codes = table().m_codes;
    const auto found = codes.constFind(code);
    QString text;
    if (found == codes.cend()) {
        text = tr(kDefaultText);
    } else {
        text = tr(found->text);
        if (found->endsWithSupportAddress)
            text += supportAddress();
    }
    if (!argument.isEmpty() && text.contains(QLatin1String("%1")))
        return text.arg(argument);
    return text;
}

void KorvoAPICodeStrings::setSupportAddress(const QString &address)
{
    QMutexLocker lock(&supportMutex());
    supportAddressValue() = address;
}

QString KorvoAPICodeStrings::supportAddress()
{
    QMutexLocker lock(&supportMutex());
    return supportAddressValue();
}

} // namespace KorvoCore
