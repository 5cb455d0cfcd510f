#include "runtime/KorvoRuntimeSocketHost.h"

#include "runtime/KorvoRuntime.h"
#include "runtime/platform/KorvoHostSleep.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTaskThread.h"

#include <QThread>

QThread *KorvoRuntimeSocketHost::workerThread() const
{
    KorvoCore::KorvoTaskService *service = KorvoCore::KorvoRuntime::taskService();
    if (!service || !service->taskThread())
        return nullptr;
    return service->taskThread()->thread();
}

bool KorvoRuntimeSocketHost::hostSuspended() const
{
    return KorvoHostSleep::instance().hostSuspended();
}
