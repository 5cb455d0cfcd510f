#include "koa/ProxyMgr.h"

#include "process/KorvoLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkProxy>

namespace KorvoCore {

ProxyMgr::ProxyMgr(const QString &dataDirectory, QObject *parent) : QObject(parent)
{
    prepareVendorFolder(dataDirectory);
}

ProxyMgr::~ProxyMgr() = default;

void ProxyMgr::prepareVendorFolder(const QString &dataDirectory)
{
    const QString folder = dataDirectory + QStringLiteral("KOAVendor");
    const QString oldFolder = dataDirectory + QStringLiteral("VendorTwo");
    m_vendorFolder = QDir::toNativeSeparators(folder);
    qInfo().noquote() << QStringLiteral("KOA:: KOAVendor Folder:: ") + KorvoLog::userData(m_vendorFolder);
    if (QDir(folder).exists() && QDir(oldFolder).exists() && !QDir(folder).removeRecursively())
        qInfo() << "KOA: Could not delete the folder KOAVendor.";
    if (QDir().rename(oldFolder, folder))
        qDebug() << "Successfully renamed" << oldFolder << "to" << folder;
    else
        qInfo() << "KOA: Failed to rename old folder to KOAVendor";
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // The tunnel keeps its registration there: the owner's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int ProxyMgr::statusCode() const
{
    if (m_status.isNull() || m_status.isEmpty())
        return -1;
    return m_status.object().value(QStringLiteral("Code")).toInt();
}

QString ProxyMgr::errorText() const
{
    const int code = statusCode();
    if (code > 0)
        return m_status.object().value(QStringLiteral("Error")).toString();
    if (code == -1 && !m_ready)
        return m_errorText;
    return {};
}

double ProxyMgr::connectTimeMs() const
{
    return statusCode() == 0 ? m_status.object().value(QStringLiteral("ConnectTimeMS")).toDouble() : 0;
}

int ProxyMgr::socksProxyPort() const
{
    return statusCode() == 0 ? m_status.object().value(QStringLiteral("SOCKSProxyPort")).toInt() : 0;
}

int ProxyMgr::httpProxyPort() const
{
    return statusCode() == 0 ? m_status.object().value(QStringLiteral("HTTPProxyPort")).toInt() : 0;
}

bool ProxyMgr::configureApplicationProxy()
{
    const int port = socksProxyPort();
    const QString shown = KorvoLog::redactUserData() ? QStringLiteral("<redacted>") : QString::number(port);
    if (port == 0) {
        qInfo().noquote() << QStringLiteral("KOA:: Configure application proxy failed, invalid socks port, Port = ")
                                 + shown;
        return false;
    }
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(port)));
    qInfo().noquote() << QStringLiteral("KOA:: Configured application proxy Port = ") + shown;
    return true;
}

void ProxyMgr::disableApplicationProxy()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    qInfo() << "KOA PROXY: Disabled application proxy.";
}

} // namespace KorvoCore
