#include "settings/KorvoSettingsHooks.h"

KorvoSettingsHooks &KorvoSettingsHooks::instance()
{
    static KorvoSettingsHooks hooks;
    return hooks;
}
