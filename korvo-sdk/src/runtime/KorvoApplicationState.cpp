#include "runtime/KorvoApplicationState.h"

QString KorvoApplicationState::name(int state)
{
    static const char *const names[] = {
        "UNITIALIZED", "INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "LOGIN_FAILED",
        "RELOGIN_STARTED", "RELOGIN_COMPLETE", "RELOGIN_FAILED", "STARTED", "LOGOUT",
        "SUSPENDING", "SLEEP", "WAKE", "QUIT"};
    if (state < INITIALIZED || state > QUIT)
        return QString::fromLatin1(names[UNITIALIZED]);
    return QString::fromLatin1(names[state]);
}
