#include "transport/KorvoHttpErrorEvents.h"

#include "transport/KorvoHttpErrorLog.h"

#include <atomic>

namespace KorvoCore {

namespace {
KorvoHttpErrorLog fallbackSink;
std::atomic<KorvoHttpErrorEvents *> installedSink{nullptr};
} // namespace

void KorvoHttpErrorEvents::setInstalled(KorvoHttpErrorEvents *events)
{
    installedSink.store(events);
}

KorvoHttpErrorEvents *KorvoHttpErrorEvents::installed()
{
    KorvoHttpErrorEvents *sink = installedSink.load();
    return sink ? sink : &fallbackSink;
}

} // namespace KorvoCore
