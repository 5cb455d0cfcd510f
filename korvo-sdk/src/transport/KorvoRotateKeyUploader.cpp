#include "transport/KorvoRotateKeyUploader.h"

#include "session/KorvoRotateKeyBatch.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoRotateKeyContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QDebug>

namespace KorvoCore {

KorvoRotateKeyUploader::KorvoRotateKeyUploader(KorvoTaskSubmitter *service) : m_service(service)
{
}

bool KorvoRotateKeyUploader::submit(KorvoRotateKeyBatch *batch)
{
    if (!batch || !m_service)
        return false;
    if (!batch->buildRequestJson()) {
        qCritical() << "ROTATE KEY: error saving keypairs (see logs), aborting key upload.";
        // The batch names the saving error itself.
        batch->fail(-1, KorvoServerAPI::ApiNetworkFailure, QString());
        return true;
    }
    auto *context = new KorvoRotateKeyContext(KorvoSessionState::activeSession(), batch,
                                              batch->requestJson());
    // The outcome reaches the batch through the context; the context goes
    // once it has ended.
    QObject::connect(context, &KorvoRotateKeyContext::signalRequestCompleted, context,
                     &QObject::deleteLater);
    // A refusal (the service is logged out) ends the context, and with it
    // the batch, at once.
    m_service->submitRequest(context, false, 0);
    return true;
}

} // namespace KorvoCore
