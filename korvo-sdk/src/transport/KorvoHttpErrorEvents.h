#pragma once

#include <QString>

namespace KorvoCore {

// Where a server request that failed with an HTTP status of 400 or more is
// reported. Telemetry installs its event sink; until then the events are
// logged (KorvoHttpErrorLog).
class KorvoHttpErrorEvents
{
public:
    struct Event
    {
        int status = 0;
        QString path;      // fully decoded
        QString host;      // fully decoded
        QString requestId; // the reply's "x-request-id", empty when absent
        QString errorCode; // the reply's "X-Korvo-Error-Code", empty when absent
    };

    virtual ~KorvoHttpErrorEvents() = default;
    virtual void reportHttpError(const Event &event) = 0;

    static void setInstalled(KorvoHttpErrorEvents *events);
    // Never null: the logging sink when nothing is installed.
    static KorvoHttpErrorEvents *installed();
};

} // namespace KorvoCore
