#include "runtime/KorvoReloginBackoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<QRandomGenerator *> g_randomSource{nullptr};

} // namespace

int KorvoReloginBackoff::nextFailureCount(int failureCount)
{
    return std::min(std::max(failureCount, 0) + 1, failureCeiling);
}

bool KorvoReloginBackoff::isQuickRetryError(int networkError)
{
    return networkError == 3 || networkError == 5 || networkError == 7;
}

int KorvoReloginBackoff::randomDelay(int failureCount, QRandomGenerator &random)
{
    const int n = std::clamp(failureCount, 1, failureCeiling);
    const int highest = (1 << (n + 1)) - 1;
    return int(random.bounded(minimumDelaySeconds, highest + 1));
}

int KorvoReloginBackoff::delayAfterFailure(int failureCount, int networkError)
{
    if (isQuickRetryError(networkError))
        return quickRetrySeconds;
    return randomDelay(failureCount, randomSource());
}

QRandomGenerator &KorvoReloginBackoff::randomSource()
{
    QRandomGenerator *source = g_randomSource.load();
    return source ? *source : *QRandomGenerator::global();
}

void KorvoReloginBackoff::setRandomSource(QRandomGenerator *source)
{
    g_randomSource.store(source);
}
