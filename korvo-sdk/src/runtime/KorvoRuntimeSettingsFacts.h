#pragma once

#include "settings/KorvoSettingsRuntime.h"

#include <QPointer>
#include <QSettings>

// The runtime's answers to the settings' process questions.
class KorvoRuntimeSettingsFacts : public KorvoSettingsRuntime
{
public:
    // The edition's base URL, or the one the base-URL option put in its
    // place; the request transport's configured URL takes over once it
    // exists.
    QString transportBaseUrl() const override;
    bool hasKoaVendor() const override;
    // The private part's "servers" store, while it lives.
    QSettings *serverListStore() const override;
    // The runtime's own "servers" store.
    QSettings *runtimeServerListStore() const override;
    // There is no crash reporter to close: it closed cleanly.
    bool closeCrashReporter() override;

    void setServerListStore(QSettings *store) { m_serverListStore = store; }

private:
    QPointer<QSettings> m_serverListStore;
};
