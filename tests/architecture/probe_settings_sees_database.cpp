// Compiled with the settings floor's include paths: the database is not below
// settings, so this include must not resolve and the build must fail.
#include "database/KorvoDBAdapter.h"

int probeSettingsSeesDatabase()
{
    return 0;
}
