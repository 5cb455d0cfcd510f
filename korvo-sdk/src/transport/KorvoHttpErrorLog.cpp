#include "transport/KorvoHttpErrorLog.h"

#include <QtDebug>



namespace KorvoCore {

void KorvoHttpErrorLog::reportHttpError(const Event &event)
{
    qInfo().noquote().nospace() << "HTTP ERROR EVENT: status " << event.status << ", path " << event.path
                                << ", host " << event.host << ", x-request-id " << event.requestId
                                << ", X-Korvo-Error-Code " << event.errorCode;
}

} // namespace KorvoCore
