#pragma once

#include <QString>

namespace KorvoCore {

// A worker's login state: 0 uninitialized, 1 logged in, 2 logged out.
using KorvoThreadState = int;
// The message-sync trigger the switchboard hands on with every item:
// 0 on normal, 1 on login, 2 login sync start, 3 login sync end, 4 on wake,
// 5 on recovery, 6 flush with ack, 7 flush without ack, 8 sender validation,
// 10 not available.
using KorvoApplicationState = int;
// Why the service or a worker logs out:
// 1 ordinary logout, 2 logout that shuts the service down,
// 3 MLS hard reset, 4 MLS soft reset, 5 MLS chats suspended.
using KorvoStatusReason = int;

namespace KorvoMessageServiceTypes {

enum ThreadState : int { Uninitialized = 0, LoggedIn = 1, LoggedOut = 2 };

enum StatusReason : int {
    ReasonLogout = 1,
    ReasonShutdown = 2,
    ReasonMlsHardReset = 3,
    ReasonMlsSoftReset = 4,
    ReasonMlsSuspend = 5,
};

enum AppState : int {
    OnNormal = 0,
    OnLogin = 1,
    OnLoginSyncStart = 2,
    OnLoginSyncEnd = 3,
    OnWake = 4,
    OnRecovery = 5,
    OnFlushWithAck = 6,
    OnFlushNoAck = 7,
    OnSenderValidation = 8,
    NotAvailable = 10,
};

// The service state as the message service keeps it; 3 marks a logout that
// shuts the service down.
enum ServiceState : int {
    StateBuilding = 0,
    StateStarted = 1,
    StateLoggedIn = 2,
    StateShutDown = 3,
    StateLoggedOut = 4,
    StateDestroyed = 5,
};

// "Uninitialized", "Logged In", "Logged Out", else "Unknown" (translated).
QString threadStateName(int state);
// "ON NORMAL" ... "NOT AVAILABLE", else "Unknown".
QString appStateName(int state);
// Worker logouts ignore the MLS-only reasons 3, 4 and 5.
bool isMlsOnlyReason(int reason);
// Registers "KorvoThreadState", "KorvoServiceState", "KorvoApplicationState"
// and "KorvoStatusReason", in that order.
void registerMetaTypes();
// "MESSAGE SERVICE: " with the current thread's object name and ", ".
QString logPrefix();

} // namespace KorvoMessageServiceTypes

} // namespace KorvoCore
