#include "koa/ProxyStartContext.h"

#include "koa/KorvoKOAVendor.h"

#include <QDebug>

namespace KorvoCore {

ProxyStartContext::ProxyStartContext(KorvoKOAVendor *vendor, const QString &configuration, bool doHealthCheck,
                                     bool forceKOA, bool restartServices, QObject *parent)
    : QObject(parent)
    , m_vendor(vendor)
    , m_configuration(configuration)
    , m_doHealthCheck(doHealthCheck)
    , m_forceKOA(forceKOA)
    , m_restartServices(restartServices)
{
}

ProxyStartContext::~ProxyStartContext()
{
    QObject::disconnect(m_vendorConnection);
}

void ProxyStartContext::start()
{
    if (!m_vendor || m_vendor->isStarting()) {
        const QString text = m_vendor ? QStringLiteral("KOA proxy start already in progress.")
                                      : QStringLiteral("KOA proxy is not available.");
        QMetaObject::invokeMethod(this, [this, text] { complete(false, -1, text); }, Qt::QueuedConnection);
        return;
    }
    m_vendorConnection = connect(m_vendor, &KorvoKOAVendor::signalStartCompleted, this,
                                 &ProxyStartContext::vendorFinished);
    if (!m_vendor->startProxyInBackground(m_configuration)) {
        QObject::disconnect(m_vendorConnection);
        QMetaObject::invokeMethod(this, [this] { complete(false, -1, QStringLiteral("KOA proxy start refused.")); },
                                  Qt::QueuedConnection);
    }
}

void ProxyStartContext::vendorFinished(bool started, const QString &text)
{
    QObject::disconnect(m_vendorConnection);
    complete(started, started || !m_vendor ? 0 : m_vendor->statusCode(), text);
}

void ProxyStartContext::complete(bool started, int code, const QString &text)
{
    if (m_done)
        return;
    m_done = true;
    m_succeeded = started;
    m_errorCode = started ? 0 : code;
    m_errorText = started ? QString() : text;
    emit signalProxyStatus(m_doHealthCheck, m_forceKOA, m_restartServices, started, m_errorText);
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
