#pragma once

// Small value types that travel between the message service, its workers and
// their receivers through queued signals (registered by name by the service).

// A worker's login state.
enum KorvoThreadState : int {
    ThreadUninitialized = 0,
    ThreadLoggedIn = 1,
    ThreadLoggedOut = 2,
};

// Why the message pipeline logs out or changes state. The send, download and
// commit workers ignore the three MLS-only resets.
enum KorvoStatusReason : int {
    ReasonNone = 0,
    ReasonLogout = 1,           // ordinary logout
    ReasonShutDown = 2,         // logout that shuts the service down
    ReasonMlsHardReset = 3,     // MLS handler released, MLS data wiped
    ReasonMlsSoftReset = 4,     // MLS handler released, no wipe
    ReasonMlsSuspended = 5,     // MLS chats suspended
};

#include <QString>

namespace KorvoCore {

// The message-sync trigger the switchboard hands on with every item:
// 0 on normal, 1 on login, 2 login sync start, 3 login sync end, 4 on wake,
// 5 on recovery, 6 flush with ack, 7 flush without ack, 8 sender validation,
// 10 not available.
using KorvoApplicationState = int;

namespace KorvoMessageServiceTypes {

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
