#include "transport/UvoCloudHosts.h"

#include <QMutex>
#include <QMutexLocker>

namespace KorvoCore {

namespace {
QMutex hostsMutex;
UvoCloudHosts &stored()
{
    static UvoCloudHosts hosts;
    return hosts;
}
} // namespace

UvoCloudHosts UvoCloudHosts::current()
{
    QMutexLocker lock(&hostsMutex);
    return stored();
}

void UvoCloudHosts::setCurrent(const UvoCloudHosts &hosts)
{
    QMutexLocker lock(&hostsMutex);
    stored() = hosts;
}

} // namespace KorvoCore
