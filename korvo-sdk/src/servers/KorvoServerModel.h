#pragma once

#include "servers/KorvoServerItem.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class KorvoServerHost;
class KorvoServerCheckContext;

// The messaging-server hosts an enterprise network offers, and the choice of
// the current one. The current host itself lives in the bootstrap store and
// is read again by every operation that needs it.
//
// What the model needs of the client SDK it asks through KorvoServerHost
// (none: every operation that needs the SDK does nothing); what it wants the
// SDK or the user interface to do it says through its signals.
class KorvoServerModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString currentHost READ currentHost WRITE setCurrentHost NOTIFY currentHostChanged)
    Q_PROPERTY(KorvoServerItem::ServerStatus currentHostStatus READ currentHostStatus WRITE
                   setCurrentHostStatus NOTIFY currentHostStatusChanged)
    Q_PROPERTY(bool isKOAProxyConfigured READ isKOAProxyConfigured WRITE setIsKOAProxyConfigured NOTIFY
                   isKOAProxyConfiguredChanged)
    Q_PROPERTY(bool needKOAProxyRestart READ needKOAProxyRestart WRITE setNeedKOAProxyRestart NOTIFY
                   needKOAProxyRestartChanged)

public:
    enum Roles { HostRole = Qt::UserRole + 1, StatusRole, ConfiguredRole, HostAliasRole };

    KorvoServerModel(KorvoServerHost *host, QObject *parent = nullptr);
    ~KorvoServerModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_items.size(); }
    QString currentHost() const;
    void setCurrentHost(const QString &host);
    KorvoServerItem::ServerStatus currentHostStatus() const { return m_currentHostStatus; }
    void setCurrentHostStatus(KorvoServerItem::ServerStatus status);
    bool isKOAProxyConfigured() const;
    void setIsKOAProxyConfigured(bool ignored);
    bool needKOAProxyRestart() const { return m_needKOAProxyRestart; }
    void setNeedKOAProxyRestart(bool need);

    Q_INVOKABLE void selectServer(const QString &host, bool updateNetworkState, bool resetNetworkOnSuccess = true);
    Q_INVOKABLE bool selectCert(const QString &cert, bool updateNetworkState);
    Q_INVOKABLE void forceServer(const QString &host);
    Q_INVOKABLE void configureServer(const QString &newHost);
    Q_INVOKABLE void healthCheck(bool resetNetworkOnSuccess, bool updateNetworkState);
    Q_INVOKABLE void setProxy(bool flag, bool forceKOA = false);
    Q_INVOKABLE QString getRandomServer() const;

    // Used by the client SDK.
    void setServers(const QStringList &list);
    void addServer(const QString &host, int status, bool configured, bool announce);
    KorvoServerItem *findServer(const QString &host) const;
    void changeServer(const QString &host, bool applyNow);
    void applyCurrentCertificates(bool applyNow);
    void clear();
    void removeAllServers();
    void onProxyChanged(bool proxyReset, bool checkHealth);

    // The scheme every host carries; compared without regard to case.
    static QString withScheme(const QString &host);

public slots:
    void slotProxyStartCompleted(bool doHealthCheck, bool forceKOA, bool restartServices, bool proxyStarted,
                                 const QString &proxyStatusText);

signals:
    void countChanged();
    void currentHostChanged();
    void currentHostStatusChanged();
    void isKOAProxyConfiguredChanged();
    void needKOAProxyRestartChanged();

    // ---- Commands to the client SDK and the user interface -------------
    // Log the switchboard, message service and task service out and in.
    void signalRestartServicesRequested();
    // The environment manager reloads base URL and pins from the bootstrap store.
    void signalReloadNetworkConfigRequested();
    // A settings-refresh login.
    void signalSettingsRefreshRequested();
    // Dashboard data: the server is (not) connected.
    void signalServerConnected(bool connected);
    // Start the KOA proxy; the SDK answers through slotProxyStartCompleted.
    void signalStartProxyRequested(bool doHealthCheck, bool forceKOA, bool restartServices);
    // Stop the KOA proxy; the SDK calls onProxyChanged(true, true) after.
    void signalStopProxyRequested();
    void signalHidePopupRequested();
    void signalMessageBoxRequested(const QString &message, const QString &title, const QStringList &buttons,
                                   bool forceDialog, const QJsonObject &error);

private:
    void healthCheckDone(KorvoServerCheckContext *context, bool resetNetworkOnSuccess, bool updateNetworkState);
    QString proxyFailureMessage(const QString &proxyStatusText) const;

    KorvoServerHost *m_host = nullptr;
    QList<KorvoServerItem *> m_items;
    KorvoServerItem::ServerStatus m_currentHostStatus = KorvoServerItem::UNKNOWN_STATUS;
    bool m_needKOAProxyRestart = false;
};
