#pragma once

class EnvironmentMgr;

namespace KorvoCore {

// Forgets, at the end of every logout, what belonged to the network that was
// signed in: the data-retention bot user, the environment manager's
// compliance bot (name, key, user name; announced through
// signalComplianceConfigValidChanged) and every user of the process-wide user
// cache. Users are retired through the reaper, never deleted here, so threads
// still holding one keep a valid object. The bot's lock and the user list's
// lock are taken one after the other, never together. Always true.
bool clearDataRetentionBot();
// The same with the environment manager given; null skips the compliance bot
// (a logout during start-up, before the manager exists).
bool clearDataRetentionBot(EnvironmentMgr *environment);

} // namespace KorvoCore
