#pragma once

#include <QMetaType>
#include <QString>

namespace KorvoCore {

// The link states of the switchboard worker. 1 has no name of its own.
enum SBLinkState : int {
    SBUninitialized = 0,
    SBConstructed = 1,
    SBLoggingIn = 2,
    SBConnected = 3,
    SBLoggedIn = 4,
    SBLoginFailure = 5,
    SBLoggedOut = 6,
    SBDisconnected = 7,
    SBSyncWait = 8,
    SBSyncResume = 9,
};

// The second argument of every state report.
enum SBSessionStatus : int {
    SBLoginTimeout = 0,
    SBLoginAuthFailed = 1,
    SBLogoutUser = 2,
    SBSessionOpened = 3,
    SBSessionSyncWait = 4,
    SBSessionSyncResume = 5,
    SBSessionSyncEnd = 6,
    SBSenderValidationError = 7,
    SBNetworkError = 8,
};

// The kick code of an administrative kick (the wire's own numbers).
enum SBSessionError : int {};
// The presence status handed to the link (the wire's own numbers).
enum SBPresenceStatus : int {};

// Logout options: bit value 1 silent, bit value 2 noflush.
enum SBLogoffOptionsMask : int {
    SBLogoffNone = 0,
    SBLogoffSilent = 1,
    SBLogoffNoFlush = 2,
};

// The service state as the switchboard service sets it.
enum KorvoServiceState : int {
    ServiceBuilding = 0,
    ServiceStarted = 1,
    ServiceOnline = 2,
    ServiceOffline = 4,
    ServiceShutDown = 5,
};

// The message-sync trigger handed on with every item of the link.
enum SBSyncPhase : int {
    SyncOnNormal = 0,
    SyncOnLogin = 1,
    SyncOnLoginSyncStart = 2,
    SyncOnLoginSyncEnd = 3,
    SyncOnRecovery = 5,
    SyncOnFlushWithAck = 6,
    SyncOnFlushNoAck = 7,
    SyncOnSenderValidation = 8,
    SyncNotAvailable = 10,
};

namespace KorvoSwitchboardTypes {

// "Unknown" for 1 and for anything outside 0 to 9.
QString linkStateName(int state);
// Translated in the context "QObject"; "Unknown" outside 0 to 8.
QString sessionStatusText(int status);
// The reason shown for an administrative kick code.
QString kickReasonText(int code);
// "iPhone", "Andoid", "macOS", "Linux", "Windows"; empty for other values.
QString deviceTypeName(int type);
// The close reason a logout sends for its options.
QString logoutReason(int options);
// The WebSocket URL of a switchboard URL.
QString webSocketUrl(const QString &switchboardUrl);
// The log name of a frame kind that arrives before the log-on reply.
QString kindLogName(int kind);
// A whole number of seconds from 2 to 2^(max(n,1)+1) - 1, drawn from `random`.
quint32 backoffDelay(quint32 n, quint32 random);

// Registers the names the link's queued signals carry.
void registerMetaTypes();

} // namespace KorvoSwitchboardTypes

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::SBSessionStatus)
Q_DECLARE_METATYPE(KorvoCore::SBSessionError)
Q_DECLARE_METATYPE(KorvoCore::SBPresenceStatus)
Q_DECLARE_METATYPE(KorvoCore::SBLogoffOptionsMask)
Q_DECLARE_METATYPE(KorvoCore::KorvoServiceState)
