#include "process/KorvoLog.h"

#include <atomic>

namespace {

// -1: not set yet, 0: not production, 1: production.
std::atomic<int> g_production{-1};
std::atomic<bool> g_emulateProduction{false};
std::atomic<bool> g_extendedLogging{false};

} // namespace

bool KorvoLog::redactUserData()
{
    return production() || emulateProduction();
}

QString KorvoLog::userData(const QString &value)
{
    return redactUserData() ? QStringLiteral("<redacted>") : value;
}

bool KorvoLog::production()
{
    return g_production.load(std::memory_order_relaxed) != 0;
}

void KorvoLog::setProduction(bool production)
{
    g_production.store(production ? 1 : 0, std::memory_order_relaxed);
}

void KorvoLog::resetProduction()
{
    g_production.store(-1, std::memory_order_relaxed);
}

bool KorvoLog::emulateProduction()
{
    return g_emulateProduction.load(std::memory_order_relaxed);
}

void KorvoLog::setEmulateProduction(bool emulate)
{
    g_emulateProduction.store(emulate, std::memory_order_relaxed);
}

bool KorvoLog::extendedLogging()
{
    return g_extendedLogging.load(std::memory_order_relaxed);
}

void KorvoLog::setExtendedLogging(bool extended)
{
    g_extendedLogging.store(extended, std::memory_order_relaxed);
}
