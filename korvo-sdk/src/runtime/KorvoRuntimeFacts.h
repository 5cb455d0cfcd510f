#pragma once

#include "environment/EnvironmentRuntime.h"

// The runtime's answers to the environment manager's process questions: the
// edition's user-name pattern, whether logs hide user data, the e-mail check
// and the server-list store.
class KorvoRuntimeFacts : public EnvironmentRuntime
{
public:
    QString defaultUserNamePattern() const override;
    bool logRedaction() const override;
    bool isValidEmail(const QString &address) const override;
    QSettings *serverListStore() const override;
};
