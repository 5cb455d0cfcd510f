#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class KorvoClientSDKAbstractUI;

// The hosted-network state of the signed-in user as the screens see it:
// whether the user administers the network, whether the network is a hosted
// one and whether its members may invite others, with the address, network
// and telephone number being looked up or registered and the last deep link.
// The private part owns one and fills the three flags from every successful
// login reply.
//
// A write stores the value and always emits its change signal, so a screen
// that binds late still hears the login's answer; only the deep link is
// announced when it changes.
class KorvoSaasFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin WRITE setIsAdmin NOTIFY isAdminChanged)
    Q_PROPERTY(bool isUvoNetwork READ isUvoNetwork WRITE setIsUvoNetwork NOTIFY isUvoNetworkChanged)
    Q_PROPERTY(bool allowNetworkInvites READ allowNetworkInvites WRITE setAllowNetworkInvites NOTIFY
                   allowNetworkInvitesChanged)
    Q_PROPERTY(QUrl lastDeepLink READ lastDeepLink WRITE setLastDeepLink NOTIFY lastDeepLinkChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString companyId READ companyId WRITE setCompanyId NOTIFY companyIdChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)

public:
    // The user interface may be null (no window, tests).
    KorvoSaasFlow(QObject *parent, KorvoClientSDKAbstractUI *ui);
    ~KorvoSaasFlow() override;

    KorvoClientSDKAbstractUI *ui() const;

    bool isAdmin() const { return m_isAdmin; }
    void setIsAdmin(bool isAdmin);
    bool isUvoNetwork() const { return m_isUvoNetwork; }
    void setIsUvoNetwork(bool isUvoNetwork);
    bool allowNetworkInvites() const { return m_allowNetworkInvites; }
    void setAllowNetworkInvites(bool allowNetworkInvites);
    QUrl lastDeepLink() const { return m_lastDeepLink; }
    void setLastDeepLink(const QUrl &lastDeepLink);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString companyId() const { return m_companyId; }
    void setCompanyId(const QString &companyId);
    QString phone() const { return m_phone; }
    void setPhone(const QString &phone);

signals:
    void isAdminChanged();
    void isUvoNetworkChanged();
    void allowNetworkInvitesChanged();
    void lastDeepLinkChanged();
    void emailChanged();
    void companyIdChanged();
    void phoneChanged();

private:
    QPointer<KorvoClientSDKAbstractUI> m_ui;
    QUrl m_lastDeepLink;
    QString m_email;
    QString m_companyId;
    QString m_phone;
    bool m_isAdmin = false;
    bool m_isUvoNetwork = false;
    bool m_allowNetworkInvites = false;
};
