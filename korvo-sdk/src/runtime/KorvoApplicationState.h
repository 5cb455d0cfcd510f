#pragma once

#include <QString>

// The private part's life-cycle state; every change goes through one setter.
namespace KorvoApplicationState {

enum Value {
    UNITIALIZED = 0,
    INITIALIZED = 1,
    LOGIN_STARTED = 2,
    LOGIN_COMPLETE = 3,
    LOGIN_FAILED = 4,
    RELOGIN_STARTED = 5,
    RELOGIN_COMPLETE = 6,
    RELOGIN_FAILED = 7,
    STARTED = 8,
    LOGOUT = 9,
    SUSPENDING = 10,
    SLEEP = 11,
    WAKE = 12,
    QUIT = 13,
};

QString name(int state);

} // namespace KorvoApplicationState
