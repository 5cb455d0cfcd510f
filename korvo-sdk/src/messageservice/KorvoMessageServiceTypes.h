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
