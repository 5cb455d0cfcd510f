#include "runtime/platform/KorvoScreenSaver.h"

bool KorvoScreenSaver::platformReportsLocked()
{
    return false;
}

int KorvoScreenSaver::refresh()
{
    const bool locked = platformReportsLocked();
    if (locked == m_locked)
        return 0;
    m_locked = locked;
    return locked ? 2 : 1;
}
