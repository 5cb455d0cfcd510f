#include "runtime/KorvoRuntimeSwitchboardClock.h"

#include "runtime/KorvoAppClock.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <atomic>

namespace {

// The second a part was taken in and the part, packed into one value so a
// reader never sees the part of one second with another: second << 10 | ms.
std::atomic<quint64> g_part{0};
std::atomic<KorvoRuntimeSwitchboardClock::SecondSource> g_source{nullptr};

constexpr int kPartBits = 10;
constexpr quint64 kPartMask = (quint64(1) << kPartBits) - 1;

} // namespace

void KorvoRuntimeSwitchboardClock::wire(KorvoCore::KorvoSwitchboardService *switchboard)
{
    if (!switchboard)
        return;
    // Direct: an atomic store on the switchboard's thread, nothing queued per message.
    QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalAppClockMilliseconds, switchboard,
                     &KorvoRuntimeSwitchboardClock::setMilliseconds, Qt::DirectConnection);
}

qint64 KorvoRuntimeSwitchboardClock::currentSecond()
{
    const SecondSource source = g_source.load();
    return source ? source() : KorvoAppClock::currentTimeOrNone();
}

void KorvoRuntimeSwitchboardClock::setMilliseconds(int milliseconds)
{
    const qint64 second = currentSecond();
    if (second < 0 || milliseconds < 0 || milliseconds > 999)
        return;
    g_part.store((quint64(second) << kPartBits) | quint64(milliseconds));
}

int KorvoRuntimeSwitchboardClock::milliseconds()
{
    const quint64 part = g_part.load();
    const qint64 second = currentSecond();
    if (second < 0 || quint64(second) != part >> kPartBits)
        return 0;
    return int(part & kPartMask);
}

void KorvoRuntimeSwitchboardClock::setSecondSource(SecondSource source)
{
    g_source.store(source);
}
