#pragma once

#include <QObject>

// Carries the login mode passed to logout (also a QML type).
class KorvoLoginMode : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        LOGIN_NATIVE = 0,
        LOGIN_SSO_KICKOUT = 1,
        LOGIN_SSO_EXPIRED = 2,
        LOGIN_SSO_MIGRATION = 3,
        LOGIN_RESET = 4,
        LOGIN_SSO_RESET = 5,
        LOGIN_AUTH_TOKEN_MISMATCH = 6,
    };
    Q_ENUM(Mode)

    using QObject::QObject;
};
