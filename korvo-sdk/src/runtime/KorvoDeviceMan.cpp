#include "runtime/KorvoDeviceMan.h"

#include "runtime/KorvoRuntime.h"
#include "transport/KorvoDeviceSuspendContext.h"

#include <QDebug>

namespace KorvoCore {

KorvoDeviceMan::KorvoDeviceMan(KorvoSession *session, QObject *parent)
    : QObject(parent), m_session(session)
{
}

KorvoDeviceMan::~KorvoDeviceMan() = default;

bool KorvoDeviceMan::suspendDevice(const QString &appId)
{
    auto *context = new KorvoDeviceSuspendContext(m_session, appId);
    connect(context, &KorvoDeviceSuspendContext::signalRequestCompleted, this,
            &KorvoDeviceMan::suspendDone, Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(context, false, 0)) {
        // No task service took it, or it refused and completed it already:
        // the queued completion reports it. Without a service nothing
        // completes it, so report the failure here.
        if (!KorvoRuntime::taskService()) {
            qWarning().noquote() << context->typeName() + QStringLiteral(": no task service.");
            disconnect(context, nullptr, this, nullptr);
            context->deleteLater();
            QMetaObject::invokeMethod(
                this, [this, appId] { emit deviceSuspended(appId, false); }, Qt::QueuedConnection);
        }
    }
    return true;
}

void KorvoDeviceMan::suspendDone(KorvoDeviceSuspendContext *context)
{
    if (!context)
        return;
    emit deviceSuspended(context->targetAppId, context->succeeded());
    context->deleteLater();
}

} // namespace KorvoCore
