#include "transport/KorvoRequestTemplates.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "transport/KorvoNetworkRequest.h"
#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

KorvoRequestTemplates::KorvoRequestTemplates(const QString &tag)
    : m_tag(tag)
{
    rebuild();
}

void KorvoRequestTemplates::rebuild()
{
    EnvironmentMgr *env = KorvoRequestContext::environment();
    for (size_t i = 0; i < m_templates.size(); ++i) {
        QNetworkRequest request = KorvoNetworkRequest(true, true).request;
        request.setTransferTimeout(transferTimeoutMs);
        request.setSslConfiguration(CertificatePins::defaultSslConfiguration());
        if (env)
            env->applyPinnedCaCertificates(m_tag, request, i >= SystemStore);
        m_templates[i] = request;
    }
}

int KorvoRequestTemplates::select(const KorvoRequestContext *context, bool rawBody)
{
    if (!context->pinnedCertificates.isEmpty()) {
        QNetworkRequest &own = m_templates[OwnPins];
        own.setSslConfiguration(context->applyPinnedCertificates(CertificatePins::defaultSslConfiguration()));
        return OwnPins;
    }
    if (context->useSystemCaCertificates)
        return SystemStore;
    return rawBody ? NetworkRawBody : Network;
}

} // namespace KorvoCore
