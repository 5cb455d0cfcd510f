#include "runtime/KorvoRuntimeSenderDirectory.h"

#include "runtime/KorvoRuntime.h"
#include "transport/KorvoTaskService.h"

namespace KorvoCore {

bool KorvoRuntimeSenderDirectory::submit(KorvoRequestContext *context, int delayMs)
{
    KorvoTaskService *service = KorvoRuntime::taskService();
    return service && service->submitRequest(context, false, delayMs);
}

} // namespace KorvoCore
