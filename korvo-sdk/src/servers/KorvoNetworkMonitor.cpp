#include "servers/KorvoNetworkMonitor.h"

#include "servers/KorvoServerCheckContext.h"
#include "servers/KorvoServerHost.h"
#include "settings/KorvoClientSettings.h"
#include "transport/KorvoProxyCredentials.h"

#include <QDebug>
#include <QNetworkReply>

KorvoNetworkMonitor::KorvoNetworkMonitor(KorvoServerHost *host, QObject *parent)
    : QObject(parent), m_host(host)
{
    m_timer.setInterval(defaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &KorvoNetworkMonitor::tick);
}

KorvoNetworkMonitor::~KorvoNetworkMonitor() = default;

void KorvoNetworkMonitor::initTimer(int intervalMs)
{
    m_timer.setInterval(intervalMs);
    m_ticks = 0;
}

void KorvoNetworkMonitor::startChecking()
{
    if (m_timer.isActive())
        return; // a running series is not restarted
    m_ticks = 0;
    m_timer.start();
    networkConnectionCheck();
}

void KorvoNetworkMonitor::tick()
{
    if (m_ticks >= maxTicks) {
        m_timer.stop();
        return;
    }
    ++m_ticks;
    networkConnectionCheck();
}

void KorvoNetworkMonitor::networkConnectionCheck()
{
    if (!m_host)
        return;
    switch (m_host->checkGate()) {
    case KorvoServerHost::CheckGate::SessionClosing:
        qInfo() << "SERVER CHECK: application session closing, aborting request.";
        return;
    case KorvoServerHost::CheckGate::Quitting:
        qInfo() << "SERVER CHECK: application close.";
        return;
    case KorvoServerHost::CheckGate::Open:
        break;
    }
    const KorvoClientSettings *preferences = m_host->preferences();
    if (preferences && preferences->isEnableKOAProxy()) {
        if (!m_host->hasKoaVendor()) {
            qInfo() << "SERVER CHECK: aborted until KOA proxy object is fully created.";
            return;
        }
        if (!m_host->koaProxyReady()) {
            qInfo() << "SERVER CHECK: aborted until KOA proxy is fully configured.";
            return;
        }
    }
    const QString base = m_host->serviceBaseUrl();
    if (base.isEmpty())
        return;
    auto *context = new KorvoServerCheckContext(base, {});
    connect(context, &KorvoServerCheckContext::signalRequestCompleted, this, &KorvoNetworkMonitor::checkDone,
            Qt::QueuedConnection);
    if (!m_host->submitRequest(context))
        delete context;
}

void KorvoNetworkMonitor::checkDone(KorvoServerCheckContext *context)
{
    if (context->passed()) {
        emit signalServerConnected(true, this);
        m_timer.stop();
    } else if (context->networkError == QNetworkReply::ProxyAuthenticationRequiredError) {
        qDebug() << "SERVER CHECK: Failure, Proxy Authentication Required Error!";
        emit signalProxyCredentialsRequested(KorvoCore::KorvoProxyCredentials::user());
        emit signalServerConnected(true, this);
        m_timer.stop();
    } else {
        emit signalServerConnected(false, this);
    }
    context->deleteLater();
}
