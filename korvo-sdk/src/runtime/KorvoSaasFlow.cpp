#include "runtime/KorvoSaasFlow.h"

#include "runtime/KorvoClientSDKAbstractUI.h"

KorvoSaasFlow::KorvoSaasFlow(QObject *parent, KorvoClientSDKAbstractUI *ui) : QObject(parent), m_ui(ui)
{
}

KorvoSaasFlow::~KorvoSaasFlow() = default;

KorvoClientSDKAbstractUI *KorvoSaasFlow::ui() const
{
    return m_ui.data();
}

void KorvoSaasFlow::setIsAdmin(bool isAdmin)
{
    m_isAdmin = isAdmin;
    emit isAdminChanged();
}

void KorvoSaasFlow::setIsUvoNetwork(bool isUvoNetwork)
{
    m_isUvoNetwork = isUvoNetwork;
    emit isUvoNetworkChanged();
}

void KorvoSaasFlow::setAllowNetworkInvites(bool allowNetworkInvites)
{
    m_allowNetworkInvites = allowNetworkInvites;
    emit allowNetworkInvitesChanged();
}

void KorvoSaasFlow::setLastDeepLink(const QUrl &lastDeepLink)
{
    if (m_lastDeepLink == lastDeepLink)
        return;
    m_lastDeepLink = lastDeepLink;
    emit lastDeepLinkChanged();
}

void KorvoSaasFlow::setEmail(const QString &email)
{
    m_email = email;
    emit emailChanged();
}

void KorvoSaasFlow::setCompanyId(const QString &companyId)
{
    m_companyId = companyId;
    emit companyIdChanged();
}

void KorvoSaasFlow::setPhone(const QString &phone)
{
    m_phone = phone;
    emit phoneChanged();
}
