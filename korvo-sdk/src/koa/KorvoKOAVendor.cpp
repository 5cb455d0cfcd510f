#include "koa/KorvoKOAVendor.h"

#include "koa/KOAVendorRegistrationService.h"

#include "process/KorvoLog.h"
#include "settings/KorvoSettings.h"

#include <Tunnel.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>

namespace KorvoCore {

namespace {

// One proxy per process: the library's own state is process-wide.
std::atomic<bool> g_wedged{false};
std::atomic<bool> g_reRegister{false};
std::atomic<int> g_startRetriesLeft{KorvoKOAVendor::startRetries};
QMutex g_vendorsMutex;
QList<QPointer<KorvoKOAVendor>> g_vendors; // for the lockup metric

QJsonDocument parsed(char *text)
{
    const QJsonDocument document = text ? QJsonDocument::fromJson(QByteArray(text)) : QJsonDocument();
    TunnelFreeText(text);
    return document;
}

} // namespace

KorvoKOAVendor::KorvoKOAVendor(const QString &dataDirectory, QSettings *serverList, QObject *parent)
    : ProxyMgr(dataDirectory, parent), m_serverList(serverList)
{
    qInfo() << "KOA:: VendorId KOA_VENDOR Initialized";
    g_startRetriesLeft = startRetries;
    QMutexLocker lock(&g_vendorsMutex);
    g_vendors.append(this);
}

KorvoKOAVendor::~KorvoKOAVendor()
{
    if (m_starter) {
        m_starter->wait();
        delete m_starter;
        m_starter = nullptr;
    }
    stopProxy();
    QMutexLocker lock(&g_vendorsMutex);
    g_vendors.removeAll(this);
    g_vendors.removeAll(nullptr);
}

void KorvoKOAVendor::setForceRegistration(bool force)
{
    KOAVendorRegistrationService::setForceReRegister(force);
}

bool KorvoKOAVendor::forceRegistration() const
{
    return KOAVendorRegistrationService::forceReRegister();
}

bool KorvoKOAVendor::isWedged()
{
    return g_wedged.load();
}

QJsonDocument KorvoKOAVendor::sharedDocument() const
{
    static const QJsonDocument empty;
    return empty;
}

double KorvoKOAVendor::connectTimeMs() const
{
    return statusCode() == 0 ? m_status.object().value(QStringLiteral("ConnectTimeMs")).toDouble() : 0;
}

bool KorvoKOAVendor::startProxy(const QString &configuration)
{
    if (g_wedged) {
        m_errorText = tr("KOAVendor is in a known-wedged state, refusing to start proxy.");
        m_status = QJsonDocument(); // a refused start has no tunnel answer: the refusal is the error
        m_ready = false;
        return false;
    }
    g_startRetriesLeft = startRetries;
    m_timeout = firstTimeoutMs;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(configuration.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        m_errorText = tr("KOAVendor Invalid proxy configuration, aborting start proxy.");
        m_status = QJsonDocument();
        m_ready = false;
        return false;
    }
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("groupKey")))
        m_groupKey = object.value(QStringLiteral("groupKey")).toString();
    if (object.contains(QStringLiteral("bootstrapMethod")))
        m_bootstrapMethod = object.value(QStringLiteral("bootstrapMethod")).toInt();
    m_startConfiguration = document.toJson(QJsonDocument::Indented);
    return startProxyPrivate(document);
}

bool KorvoKOAVendor::startProxyInBackground(const QString &configuration)
{
    if (m_starter)
        return false; // one start at a time
    m_starter = QThread::create([this, configuration] {
        const bool started = startProxy(configuration);
        const QString text = started ? QString() : errorText();
        QMetaObject::invokeMethod(this, [this, started, text] {
            startFinished();
            emit signalStartCompleted(started, text);
        }, Qt::QueuedConnection);
    });
    m_starter->setObjectName(QStringLiteral("KoaTunnelStart"));
    m_starter->start();
    return true;
}

void KorvoKOAVendor::startFinished()
{
    if (!m_starter)
        return;
    m_starter->wait();
    delete m_starter;
    m_starter = nullptr;
}

QJsonObject KorvoKOAVendor::registrationDocument()
{
    const QString regIp = KorvoSettings::regIP(m_serverList, true);
    QJsonObject registration{{QStringLiteral("ip"), regIp},
                             {QStringLiteral("port"), KorvoSettings::regPort(m_serverList, true)},
                             {QStringLiteral("verbose"), true}};
    const QString token = KorvoSettings::cloudToken(m_serverList, true);
    if (!token.isEmpty())
        m_groupKey = token;
    const bool changed = regIp != KorvoSettings::lastSetRegIP(m_serverList);
    if (changed) {
        qInfo() << "KOA::Reg changed.";
        g_reRegister = true;
    }
    if (changed || g_reRegister || forceRegistration()) {
        qInfo() << "KOA::KOAVendor will re-register within library";
        registration.insert(QStringLiteral("re_register"), true);
        clearVendorFiles();
        g_reRegister = false;
    }
    return registration;
}

bool KorvoKOAVendor::startProxyPrivate(const QJsonDocument &configuration)
{
    qInfo() << "KOA::startProxyPrivate : KOA_VENDOR";
    stopProxy();
    if (isConnected()) {
        m_status = m_checkStatus;
    } else {
        const QJsonObject registration = registrationDocument();
        m_registrationServer = QJsonDocument(registration);
        qDebug().noquote() << QStringLiteral("KOA::Last IP address used for registration: ")
                                  + KorvoLog::userData(KorvoSettings::lastSetRegIP(m_serverList));
        qInfo().noquote() << QStringLiteral("KOA::timeout: ") + QString::number(m_timeout);
        qInfo().noquote() << QStringLiteral("KOA::ExpiryTS before start: ")
                                 + QString::number(KorvoSettings::hardExpiryTs(m_serverList));
        KorvoSettings::setLastSetRegIP(m_serverList, registration.value(QStringLiteral("ip")).toString());
        emit signalTunnelStartInProgress(true);
        TunnelSetLogCallback(&KorvoKOAVendor::onTunnelLog);
        char *answer = TunnelStart(m_groupKey.toUtf8().constData(),
                                   m_registrationServer.toJson(QJsonDocument::Compact).constData(),
                                   m_vendorFolder.toUtf8().constData(), m_timeout);
        emit signalTunnelStartInProgress(false);
        setForceRegistration(false);
        m_status = parsed(answer);
        // The answer holds ports and timings only; no credential.
        qDebug().noquote() << QStringLiteral("KOA:: KOAVendor Tunnel Start response: ")
                                  + QString::fromUtf8(m_status.toJson(QJsonDocument::Compact));
    }
    if (m_status.isNull() || m_status.isEmpty()) {
        m_errorText = tr("Invalid proxy response returned, aborting start proxy.");
        qInfo() << "KOA::Invalid proxy response returned, aborting start proxy.";
        m_ready = false;
        return false;
    }
    if (KorvoSettings::hardExpiryTs(m_serverList) == 0) {
        qint64 usage = KorvoSettings::maxUsageTime(m_serverList, true);
        if (usage == 0) {
            usage = defaultMaxUsageSeconds;
            KorvoSettings::setMaxUsageTime(m_serverList, usage, true);
        }
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + usage;
        KorvoSettings::setHardExpiryTs(m_serverList, expiry);
        qInfo().noquote() << QStringLiteral("KOA::ExpiryTS after success: ") + QString::number(expiry);
    }
    const int code = statusCode();
    if (code == 0 || code == 1) {
        qInfo().noquote() << QStringLiteral("KOA:: KOAVendor connect time (ms) - ") + QString::number(connectTimeMs());
        qInfo() << "KOA:: Successful connection to proxy vendorId: KOA_VENDOR";
        qDebug().noquote() << QStringLiteral("KOA:: koaVendor socks proxy port  - ") + QString::number(socksProxyPort());
        m_ready = true;
        configureApplicationProxy();
        emit signalKoaStartTunnel(true, code, quint64(connectTimeMs()));
        return true;
    }
    qWarning().noquote() << QStringLiteral("KOA::Korvo Proxy vendorId: ") + QString::number(m_vendorId)
                                + QStringLiteral(" couldnt be connected. ErrorCode: ") + QString::number(code)
                                + QStringLiteral(" :ErrorString: ") + errorText();
    switch (code) {
    case 2:
    case 6:
    case 7:
    case 10:
        g_reRegister = true;
        if (g_startRetriesLeft.fetch_sub(1) > 0) {
            m_timeout = m_timeout * 15 / 10;
            return startProxyPrivate(configuration);
        }
        if (code != 10) {
            qInfo() << "KOA: Fetch new reg after retrying same ip multiple times";
            emit signalRefetchRegInfo();
        }
        break;
    case 12:
        qWarning() << "KOA:: KOAVendor error: No Internet connectivity";
        break;
    case 13:
        qWarning() << "KOA:: KOAVendor error: Check if any kind of VPN is turned on. ";
        break;
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 11:
        g_reRegister = true;
        qInfo() << "KOA:: Fetch new reg.";
        emit signalRefetchRegInfo();
        break;
    default:
        break;
    }
    const double connectTime = connectTimeMs();
    stopProxy();
    m_ready = false;
    emit signalKoaStartTunnel(false, code, quint64(connectTime));
    if (m_serverList)
        KorvoSettings::setLastKOAErrorCode(m_serverList, code);
    return false;
}

bool KorvoKOAVendor::stopProxy()
{
    if (g_wedged) {
        disableApplicationProxy();
    } else if (isConnected()) {
        qInfo() << "KOA:: Attempting to stop koaVendor proxy.";
        TunnelStop();
        qInfo() << "KOA:: Stopped koaVendor proxy.";
        disableApplicationProxy();
    } else {
        qInfo() << "KOA:: Proxy is already stopped.";
    }
    m_startConfiguration.clear();
    return true;
}

bool KorvoKOAVendor::isConnected()
{
    m_checkStatus = parsed(TunnelCheckStatus());
    const bool connected = m_checkStatus.object().value(QStringLiteral("Connected")).toBool();
    qInfo().noquote() << QStringLiteral("KOA::isKOAVendorConnected: ") + (connected ? "true" : "false");
    return connected;
}

void KorvoKOAVendor::clearVendorFiles()
{
    QDirIterator files(m_vendorFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        QFile::remove(files.next());
}

void KorvoKOAVendor::onTunnelLog(int level, const char *text)
{
    const QString line = QStringLiteral("[KOA] ") + QString::fromUtf8(text ? text : "");
    if (level <= 4)
        qWarning().noquote() << line;
    else if (level == 5)
        qInfo().noquote() << line;
    else
        qDebug().noquote() << line;
    if (!line.contains(QLatin1String("Critical: Detected stuck thread"))
        && !line.contains(QLatin1String("Watchdog detected thread lockup")))
        return;
    if (g_wedged.exchange(true))
        return; // only the first report acts
    qCritical() << "KOA:: Dispersive vendor library reported an internal thread lockup; its watchdog is expected "
                   "to terminate this process shortly. Suppressing further KOA proxy start/stop calls into the "
                   "vendor for this session.";
    QMutexLocker lock(&g_vendorsMutex);
    for (const QPointer<KorvoKOAVendor> &vendor : std::as_const(g_vendors)) {
        if (vendor)
            emit vendor->signalKoaStartTunnel(false, lockupCode, 0);
    }
}

} // namespace KorvoCore
