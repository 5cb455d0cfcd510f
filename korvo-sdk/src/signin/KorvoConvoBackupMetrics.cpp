#include "signin/KorvoConvoBackupMetrics.h"

#include <QDebug>

#include <atomic>

namespace KorvoCore {

namespace {

class LoggingSink : public KorvoConvoBackupMetrics
{
public:
    void report(const Event &event) override
    {
        qInfo().nospace() << "CONVO BACKUP METRICS: phase = " << event.phase << ", code = " << event.code
                          << ", convos = " << event.convoCount << ", members = " << event.memberCount
                          << ", size = " << event.size << ", build ms = " << event.buildMs
                          << ", upload ms = " << event.uploadMs;
    }
};

std::atomic<KorvoConvoBackupMetrics *> installedSink{nullptr};

} // namespace

void KorvoConvoBackupMetrics::setInstalled(KorvoConvoBackupMetrics *sink)
{
    installedSink = sink;
}

KorvoConvoBackupMetrics *KorvoConvoBackupMetrics::installed()
{
    static LoggingSink fallback;
    KorvoConvoBackupMetrics *sink = installedSink.load();
    return sink ? sink : &fallback;
}

} // namespace KorvoCore
