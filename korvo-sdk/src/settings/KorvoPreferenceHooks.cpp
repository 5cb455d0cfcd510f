#include "settings/KorvoPreferenceHooks.h"

KorvoPreferenceHooks &KorvoPreferenceHooks::instance()
{
    static KorvoPreferenceHooks hooks;
    return hooks;
}
