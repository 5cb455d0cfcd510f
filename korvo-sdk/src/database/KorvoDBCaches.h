#pragma once

class KorvoConvoList;
class KorvoNotifyList;

// The process-wide object caches: every conversation (by vGroupID), every user
// (by user identifier hash) and every app (by app identifier hash). They live
// for the whole run.
class KorvoDBCaches
{
public:
    static KorvoConvoList *convoList();
    static KorvoNotifyList *userList();
    static KorvoNotifyList *appList();

    // Empties the caches when the database closes: apps, then conversations,
    // then users; their objects are retired through the reaper.
    static void emptyAll();
};
