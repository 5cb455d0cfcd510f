#pragma once

#include <QtGlobal>

namespace KorvoCore {

class KorvoSwitchboardHost;
class KorvoLatencySink;
class KorvoReadPositions;
class KorvoSenderDirectory;

// How a switchboard service is built. The intervals are the link's own
// constants; tests shrink them so that a watchdog or recovery runs in
// milliseconds.
struct KorvoSwitchboardOptions
{
    // Runtime mode 0: connect to the in-process mock server.
    bool mockMode = false;
    quint16 mockPort = 22222;

    int connectTimeoutMs = 5000;
    int logonTimeoutMs = 10000;
    int heartbeatMs = 15000;
    int heartbeatPings = 3;
    int probeMs = 500;
    int probePings = 10;
    int resumeDelayMs = 200;
    // One second of the back-off delay.
    int backoffUnitMs = 1000;

    // Not owned; null: the fallback answers and the logging sink.
    KorvoSwitchboardHost *host = nullptr;
    KorvoLatencySink *latencySink = nullptr;
    // Not owned; null: the process-wide user records, no task service.
    KorvoSenderDirectory *senderDirectory = nullptr;
    // Not owned; null: no conversation known, no read receipts.
    KorvoReadPositions *readPositions = nullptr;
};

} // namespace KorvoCore
