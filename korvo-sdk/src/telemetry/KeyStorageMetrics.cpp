#include "telemetry/KeyStorageMetrics.h"

#include "telemetry/LoggingKeyStorageMetrics.h"

#include <atomic>

namespace {

std::atomic<KeyStorageMetrics *> installedSink{nullptr};

} // namespace

KeyStorageMetrics::~KeyStorageMetrics() = default;

KeyStorageMetrics *KeyStorageMetrics::instance()
{
    static LoggingKeyStorageMetrics loggingSink;
    KeyStorageMetrics *sink = installedSink.load();
    return sink ? sink : &loggingSink;
}

void KeyStorageMetrics::setInstance(KeyStorageMetrics *sink)
{
    installedSink.store(sink);
}
