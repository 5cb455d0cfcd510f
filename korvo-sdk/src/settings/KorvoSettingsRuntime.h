#pragma once

#include <QString>

class QSettings;

// Facts of the running process that the runtime answers for the settings.
// Handed in through setRuntime() of the main store (KorvoSettings) and of the
// preferences (KorvoClientSettings); while none is handed in, the fallback
// named at each function answers.
class KorvoSettingsRuntime
{
public:
    virtual ~KorvoSettingsRuntime() = default;

    // The request transport's base URL (configured, else the edition
    // default). Fallback: the edition default.
    virtual QString transportBaseUrl() const = 0;
    // The runtime has a KOA vendor object. Fallback: false.
    virtual bool hasKoaVendor() const = 0;
    // The server-list store of the facade's private part, and the runtime's
    // own; not owned. Fallback: none.
    virtual QSettings *serverListStore() const = 0;
    virtual QSettings *runtimeServerListStore() const = 0;
    // Closes the crash reporter; true when it closed cleanly. Fallback: true.
    virtual bool closeCrashReporter() = 0;
};
