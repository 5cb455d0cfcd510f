#include "servers/KorvoServerModel.h"

#include "process/KorvoLog.h"
#include "servers/KorvoServerCheckContext.h"
#include "servers/KorvoServerHost.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString kApiPath = QStringLiteral("/117/src");
const QString kScheme = QStringLiteral("https://");

} // namespace

KorvoServerModel::KorvoServerModel(KorvoServerHost *host, QObject *parent)
    : QAbstractListModel(parent), m_host(host)
{
}

KorvoServerModel::~KorvoServerModel()
{
    clear();
}

int KorvoServerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant KorvoServerModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_items.size() || index.parent().isValid())
        return {};
    const KorvoServerItem *item = m_items.at(index.row());
    switch (role) {
    case HostRole:
    case HostAliasRole:
        return item->host();
    case StatusRole:
        return item->status();
    case ConfiguredRole:
        return item->configured();
    default:
        return {};
    }
}

QHash<int, QByteArray> KorvoServerModel::roleNames() const
{
    return {{HostRole, "host"}, {StatusRole, "status"}, {ConfiguredRole, "configured"}};
}

QString KorvoServerModel::currentHost() const
{
    if (!m_host)
        return {};
    return KorvoSettings::baseUrl(m_host->bootstrapStore());
}

void KorvoServerModel::setCurrentHost(const QString &host)
{
    if (m_host && !host.isEmpty())
        KorvoSettings::setBaseUrl(m_host->bootstrapStore(), host);
    emit currentHostChanged();
}

void KorvoServerModel::setCurrentHostStatus(KorvoServerItem::ServerStatus status)
{
    if (status == m_currentHostStatus)
        return;
    m_currentHostStatus = status;
    emit currentHostStatusChanged();
}

bool KorvoServerModel::isKOAProxyConfigured() const
{
    return m_host && !KorvoSettings::proxyConfigV1(m_host->serverListStore()).isEmpty();
}

void KorvoServerModel::setIsKOAProxyConfigured(bool)
{
    emit isKOAProxyConfiguredChanged();
}

void KorvoServerModel::setNeedKOAProxyRestart(bool need)
{
    m_needKOAProxyRestart = need;
    emit needKOAProxyRestartChanged();
    emit isKOAProxyConfiguredChanged();
}

// ---------------------------------------------------------------------------
// The list

void KorvoServerModel::addServer(const QString &host, int status, bool configured, bool announce)
{
    const QString bare = KorvoServerItem::withoutDefaultPort(host);
    if (findServer(bare))
        return;
    QStringList pins;
    if (configured && m_host)
        pins = KorvoSettings::certs(m_host->bootstrapStore());
    auto *item = new KorvoServerItem(this, bare, status, configured, pins); // owned by m_items
    if (!announce) {
        m_items.append(item);
        return;
    }
    beginInsertRows(QModelIndex(), int(m_items.size()), int(m_items.size()));
    m_items.append(item);
    endInsertRows();
    emit countChanged();
}

void KorvoServerModel::setServers(const QStringList &list)
{
    removeAllServers();
    if (list.isEmpty())
        return;
    const QString current = currentHost();
    for (const QString &entry : list) {
        if (!entry.isEmpty())
            addServer(entry, KorvoServerItem::UNKNOWN_STATUS, entry == current, false);
    }
    if (!m_items.isEmpty()) {
        // The rows were appended unannounced; announce them as one insertion.
        const QList<KorvoServerItem *> added = m_items;
        m_items.clear();
        beginInsertRows(QModelIndex(), 0, int(added.size()) - 1);
        m_items = added;
        endInsertRows();
    }
    emit countChanged();
    emit currentHostChanged();
}

KorvoServerItem *KorvoServerModel::findServer(const QString &host) const
{
    for (KorvoServerItem *item : m_items) {
        if (item->host() == host)
            return item;
    }
    return nullptr;
}

void KorvoServerModel::removeAllServers()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_items.size()) - 1);
    const QList<KorvoServerItem *> removed = m_items;
    m_items.clear();
    endRemoveRows();
    emit countChanged();
    for (KorvoServerItem *item : removed)
        item->deleteLater();
}

void KorvoServerModel::clear()
{
    removeAllServers();
    m_currentHostStatus = KorvoServerItem::UNKNOWN_STATUS;
    m_needKOAProxyRestart = false;
}

// ---------------------------------------------------------------------------
// Server selection

void KorvoServerModel::configureServer(const QString &newHost)
{
    if (KorvoServerItem *old = findServer(currentHost())) {
        old->setConfigured(false);
        const QModelIndex at = index(int(m_items.indexOf(old)));
        emit dataChanged(at, at);
    }
    KorvoServerItem *chosen = findServer(newHost);
    if (!chosen)
        return;
    chosen->setConfigured(true);
    const QModelIndex at = index(int(m_items.indexOf(chosen)));
    emit dataChanged(at, at);
}

void KorvoServerModel::changeServer(const QString &host, bool applyNow)
{
    if (host.isEmpty()) {
        qWarning() << "NETWORK SERVER MODEL: Error, empty host provided";
        return;
    }
    qInfo().noquote() << QStringLiteral("NETWORK SERVER MODEL: Network Refresh, changing server to: ")
                             + KorvoLog::userData(host);
    configureServer(host);
    setCurrentHost(host);
    setCurrentHostStatus(KorvoServerItem::UNKNOWN_STATUS);
    applyCurrentCertificates(applyNow);
}

void KorvoServerModel::applyCurrentCertificates(bool applyNow)
{
    if (!m_host)
        return;
    QSettings *bootstrap = m_host->bootstrapStore();
    const KorvoServerItem *item = findServer(currentHost());
    if (item && !item->certificates().isEmpty())
        KorvoSettings::setCerts(bootstrap, item->certificates());
    else
        KorvoSettings::setCerts(bootstrap, KorvoSettings::certs(m_host->serverListStore()));
    if (applyNow)
        emit signalReloadNetworkConfigRequested();
}

void KorvoServerModel::forceServer(const QString &host)
{
    emit signalRestartServicesRequested();
    changeServer(host, true);
    setCurrentHostStatus(KorvoServerItem::AVAILABLE);
    emit signalServerConnected(true);
    emit signalSettingsRefreshRequested();
}

QString KorvoServerModel::getRandomServer() const
{
    if (m_items.isEmpty())
        return {};
    if (m_items.size() == 1)
        return m_items.first()->host();
    const QString current = currentHost();
    QStringList others;
    for (const KorvoServerItem *item : m_items) {
        if (item->host() != current)
            others << item->host();
    }
    if (others.isEmpty())
        return {};
    if (others.size() == 1)
        return others.first();
    return others.at(int(QRandomGenerator::global()->generate() % quint32(others.size())));
}

QString KorvoServerModel::withScheme(const QString &host)
{
    if (host.startsWith(kScheme, Qt::CaseInsensitive))
        return kScheme + host.mid(kScheme.size());
    // Any other scheme is not a server of ours.
    if (host.contains(QStringLiteral("://")))
        return {};
    return kScheme + host;
}

void KorvoServerModel::selectServer(const QString &host, bool updateNetworkState, bool resetNetworkOnSuccess)
{
    const QString target = host.trimmed().isEmpty() ? QString() : withScheme(host.trimmed());
    if (target.isEmpty()) {
        qWarning() << "NETWORK SERVER MODEL: Error, empty host provided";
        return;
    }
    changeServer(target, false);
    healthCheck(resetNetworkOnSuccess, updateNetworkState);
}

bool KorvoServerModel::selectCert(const QString &cert, bool updateNetworkState)
{
    if (!m_host)
        return false;
    QSettings *servers = m_host->serverListStore();
    if (!KorvoSettings::addCert(servers, cert))
        return false;
    KorvoSettings::setCerts(m_host->bootstrapStore(), KorvoSettings::certs(servers));
    healthCheck(true, updateNetworkState);
    return true;
}

// ---------------------------------------------------------------------------
// Health check

void KorvoServerModel::healthCheck(bool resetNetworkOnSuccess, bool updateNetworkState)
{
    if (!m_host)
        return;
    switch (m_host->checkGate()) {
    case KorvoServerHost::CheckGate::SessionClosing:
        qInfo() << "SERVER CHECK: application session closing, aborting request.";
        return;
    case KorvoServerHost::CheckGate::Quitting:
        qInfo() << "SERVER CHECK: application close, aborting request.";
        return;
    case KorvoServerHost::CheckGate::Open:
        break;
    }
    KorvoClientSettings *preferences = m_host->preferences();
    if (preferences && preferences->isEnableKOAProxy() && (!m_host->hasKoaVendor() || !m_host->koaProxyReady())) {
        qInfo() << "SERVER CHECK: aborted until KOA proxy is fully configured.";
        return;
    }
    const QString host = currentHost();
    if (host.isEmpty()) {
        qInfo() << "SERVER CHECK: Skipping check";
        return;
    }
    auto *context = new KorvoServerCheckContext(host + kApiPath, KorvoSettings::certs(m_host->bootstrapStore()));
    connect(context, &KorvoServerCheckContext::signalRequestCompleted, this,
            [this, resetNetworkOnSuccess, updateNetworkState](KorvoServerCheckContext *done) {
                healthCheckDone(done, resetNetworkOnSuccess, updateNetworkState);
            },
            Qt::QueuedConnection);
    if (!m_host->submitRequest(context))
        delete context;
}

void KorvoServerModel::healthCheckDone(KorvoServerCheckContext *context, bool resetNetworkOnSuccess,
                                       bool updateNetworkState)
{
    const bool passed = context->passed();
    setCurrentHostStatus(passed ? KorvoServerItem::AVAILABLE : KorvoServerItem::UNAVAILABLE);
    if (updateNetworkState)
        emit signalServerConnected(passed);
    if (resetNetworkOnSuccess) {
        emit signalRestartServicesRequested();
        emit signalReloadNetworkConfigRequested();
        emit signalSettingsRefreshRequested();
    }
    context->deleteLater();
}

// ---------------------------------------------------------------------------
// KOA proxy switch

void KorvoServerModel::setProxy(bool flag, bool forceKOA)
{
    qDebug().noquote() << QStringLiteral("KorvoServerModel::setProxy : ") + (flag ? "true" : "false");
    if (!m_host)
        return;
    if (flag)
        emit signalStartProxyRequested(true, forceKOA, true);
    else
        emit signalStopProxyRequested();
}

void KorvoServerModel::onProxyChanged(bool proxyReset, bool checkHealth)
{
    if (checkHealth)
        healthCheck(false, true);
    if (proxyReset) {
        m_needKOAProxyRestart = false;
        emit needKOAProxyRestartChanged();
        emit isKOAProxyConfiguredChanged();
    }
}

void KorvoServerModel::slotProxyStartCompleted(bool, bool, bool, bool proxyStarted,
                                               const QString &proxyStatusText)
{
    if (!m_host)
        return;
    emit signalHidePopupRequested();
    if (proxyStarted)
        return;
    if (KorvoClientSettings *preferences = m_host->preferences())
        preferences->setEnableKOAProxy(false);
    const QString message = proxyFailureMessage(proxyStatusText);
    QString plain = message;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    const QJsonObject error{{QStringLiteral("errorCode"), QStringLiteral("KOA_PROXY_NOT_STARTED")},
                            {QStringLiteral("message"), plain},
                            {QStringLiteral("forceDialog"), true}};
    emit signalMessageBoxRequested(message, tr("Korvo Open Access Status"), {tr("OK")}, true, error);
}

QString KorvoServerModel::proxyFailureMessage(const QString &proxyStatusText) const
{
    const bool configured = isKOAProxyConfigured();
    QString message = tr("Korvo Open Access could not be started");
    message += configured ? tr(", you may try renabling at a later time. ") : tr(". ");
    message += tr("If problem persists, contact your administrator. ");
    QString detail = proxyStatusText;
    if (detail.isEmpty())
        detail = configured ? tr("Unknown error.") : tr("Proxy configuration is empty.");
    message += tr("<br><br><b>%1</b> %2").arg(tr("KOA Error:"), detail);
    return message;
}
