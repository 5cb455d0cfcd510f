#pragma once

#include <QList>

namespace KorvoCore {

// Where the conversation backup's metrics event goes: phase 1 uploaded,
// 2 not built, 3 refused by the server (with its code). The runtime installs
// the metrics service's sink; with none installed the event is logged.
class KorvoConvoBackupMetrics
{
public:
    struct Event
    {
        int phase = 0;
        int code = 0;
        int uploadMs = 0;
        int buildMs = 0;
        int convoCount = 0;
        int memberCount = 0;
        QList<int> roomSizes;
        qint64 size = 0;
    };

    virtual ~KorvoConvoBackupMetrics() = default;
    virtual void report(const Event &event) = 0;

    // Not owned; null restores the logging sink.
    static void setInstalled(KorvoConvoBackupMetrics *sink);
    // Never null.
    static KorvoConvoBackupMetrics *installed();
};

} // namespace KorvoCore
