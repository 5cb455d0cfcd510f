// Compiled with the settings floor's include paths: a floor below is visible.
#include "keystorage/KorvoKeyStorage.h"

int probeSettingsSeesKeyStorage()
{
    return sizeof(KorvoKeyStorage) > 0 ? 0 : 1;
}
