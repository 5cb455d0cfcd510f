#pragma once

#include <QString>

// What the update check found, read by the screens: a newer version, or an
// update the server forced.
struct KorvoAutoUpdateState
{
    bool updateAvailable = false;
    bool forcedUpdate = false;
    QString currentAppVersion;
    QString latestAppVersion;
};
