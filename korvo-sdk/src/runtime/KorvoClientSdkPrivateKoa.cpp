// The KOA proxy ("Korvo Open Access"): all traffic through a local proxy the
// tunnel vendor opens with a registration (address, port, token). Here: the
// start with a fresh or the current registration, retries, the swap to the
// secondary registration, refetches with a rate limit, the stop around sleep
// and configuration changes, the failure dialog and the reconnect watchdog.

#include "runtime/KorvoClientSdkPrivate.h"

#include "environment/EnvironmentMgr.h"
#include "koa/KOAVendorRegistrationService.h"
#include "koa/KoaRegistrationRecord.h"
#include "koa/KorvoKOAVendor.h"
#include "koa/ProxyStartContext.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "servers/KorvoServerModel.h"
#include "session/KorvoSession.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>

using KorvoCore::KoaRegistrationRecord;
using KorvoCore::KOAVendorRegistrationService;
using KorvoCore::KorvoRuntime;
using KorvoCore::ProxyStartContext;

namespace {

const QString kInvalidConfig =
    QStringLiteral("Invalid config: Please contact your network administrator for a valid configuration.");
const QString kStarting = QStringLiteral("Starting Korvo Open Access");
const QString kPleaseWait = QStringLiteral("Please Wait");
const QString kKoaTitle = QStringLiteral("Korvo Open Access Status");

// Process-wide, touched on the GUI thread only.
struct KoaCounters
{
    qint64 refetchWindowStart = 0;
    int refetchCount = 0;
    int housekeepingTick = 0;
};

KoaCounters &counters()
{
    static KoaCounters c;
    return c;
}

int bootstrapMethodOf(const QString &config)
{
    return QJsonDocument::fromJson(config.toUtf8()).object().value(QStringLiteral("bootstrapMethod")).toInt(0);
}

bool tunnelInProgress()
{
    KorvoCore::KorvoKOAVendor *vendor = KorvoRuntime::koaVendor();
    return KorvoRuntime::koaTunnelInProgress() || (vendor && vendor->isStarting());
}

// Codes after which another retry cannot help.
bool isFinalRetryCode(int code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
        return true;
    default:
        return false;
    }
}

QString methodNameOf(const char *receiverSlot)
{
    if (!receiverSlot || !*receiverSlot)
        return {};
    const QString signature = QString::fromLatin1(receiverSlot + 1);
    return signature.left(signature.indexOf(QLatin1Char('(')));
}

} // namespace

void KorvoClientSdkPrivate::resetKoaCounters() { counters() = KoaCounters(); }

void KorvoClientSdkPrivate::runProxyStart(ProxyStartContext *context)
{
    if (m_proxyStarter)
        m_proxyStarter(context);
    else
        context->start();
}

bool KorvoClientSdkPrivate::isKoaWanted() const
{
    return KorvoSettings::enableProxy(KorvoSettings::instance()) || KorvoSettings::forceKOA(m_servers.get());
}

QString KorvoClientSdkPrivate::koaProxyConfig() const
{
    return m_servers ? KorvoSettings::proxyConfigV1(m_servers.get()) : QString();
}

void KorvoClientSdkPrivate::reportToReceiver(QObject *receiver, const char *receiverSlot, bool doHealthCheck,
                                             bool forceKOA, bool restartServices, bool proxyStarted,
                                             const QString &statusText)
{
    const QString method = methodNameOf(receiverSlot);
    if (method.isEmpty() || !receiver)
        return;
    QMetaObject::invokeMethod(receiver, method.toLatin1().constData(), Qt::QueuedConnection,
                              Q_ARG(bool, doHealthCheck), Q_ARG(bool, forceKOA), Q_ARG(bool, restartServices),
                              Q_ARG(bool, proxyStarted), Q_ARG(QString, statusText));
}

// ---------------------------------------------------------------------------
// Registration records

namespace {

KoaRegistrationRecord record(QSettings *servers, bool primary) { return KoaRegistrationRecord::load(servers, primary); }

bool recordValid(QSettings *servers, bool primary, qint64 now)
{
    return record(servers, primary).isUsable(KorvoSettings::envKOARegions(servers), now);
}

// The secondary takes the primary's place with no hard expiry yet; the
// secondary slot is left empty.
void moveSecondaryIntoPrimary(QSettings *servers)
{
    KoaRegistrationRecord secondary = record(servers, false);
    secondary.hardExpiry = 0;
    secondary.save(servers, true);
    KorvoSettings::setHardExpiryTs(servers, 0);
    KoaRegistrationRecord().save(servers, false);
    servers->sync();
}

void emptyPrimary(QSettings *servers)
{
    KoaRegistrationRecord().save(servers, true);
    KorvoSettings::setHardExpiryTs(servers, 0);
    servers->sync();
}

void forgetVendorIdentifiers(QSettings *servers)
{
    for (const QString &key : {QStringLiteral("koaUUID"), QStringLiteral("koaUUID2"), QStringLiteral("lastSetRegIP")})
        servers->remove(key);
    servers->sync();
}

} // namespace

void KorvoClientSdkPrivate::clearKoaRegistrations()
{
    if (!m_servers)
        return;
    emptyPrimary(m_servers.get());
    KoaRegistrationRecord().save(m_servers.get(), false);
    forgetVendorIdentifiers(m_servers.get());
}

// ---------------------------------------------------------------------------
// Start with a fresh registration

void KorvoClientSdkPrivate::appKOAStartProxyOption(bool doHealthCheck, bool forceKOA, bool restartServices,
                                                   QObject *receiver, const char *receiverSlot)
{
    if (!KorvoRuntime::koaVendor())
        return;
    qInfo() << "KOA::appKOAStartProxyOption";
    const QString config = koaProxyConfig();
    auto *service = new KOAVendorRegistrationService(KorvoRuntime::koaRegistrationHost());
    if (!service->extractConfig(QJsonDocument::fromJson(config.toUtf8()).object())) {
        if (!methodNameOf(receiverSlot).isEmpty() && receiver)
            reportToReceiver(receiver, receiverSlot, doHealthCheck, forceKOA, restartServices, false, kInvalidConfig);
        service->deleteLater();
        return;
    }
    QPointer<QObject> guardedReceiver(receiver);
    const QByteArray slot(receiverSlot ? receiverSlot : "");
    connect(service, &KOAVendorRegistrationService::signalRequestCompleted, this,
            [=](KOAVendorRegistrationService *done) {
                const bool ok = done->result();
                done->deleteLater();
                if (ok) {
                    startKOAProxyForReceiver(doHealthCheck, forceKOA, restartServices, guardedReceiver.data(),
                                             slot.constData(), false);
                    return;
                }
                qWarning() << "KOA:: Connection Error to fetch new KOA config from registration Service for Proxy.";
                reportToReceiver(guardedReceiver.data(), slot.constData(), doHealthCheck, forceKOA, restartServices,
                                 false, kInvalidConfig);
            });
    const bool wanted = KorvoSettings::enableProxy(KorvoSettings::instance()) || forceKOA;
    if (!slot.isEmpty() && wanted) {
        if (ui())
            ui()->appUI_showPopupMessageBox(kStarting, kPleaseWait);
        emit signalKOAStartProxyOptionResult(QJsonObject{{QStringLiteral("showPopupMessageBox"), QStringLiteral("true")},
                                                         {QStringLiteral("message"), kStarting},
                                                         {QStringLiteral("title"), kPleaseWait}});
    }
    if (!wanted) {
        qWarning().noquote() << QStringLiteral("KOA is not enabled. No koaVendor put/get request required. ")
                + QString::number(forceKOA) + QStringLiteral(" :: ")
                + QString::number(KorvoSettings::enableProxy(KorvoSettings::instance()));
        service->deleteLater();
        return;
    }
    if (bootstrapMethodOf(config) != 0)
        service->refreshRegistration(false, true);
    else
        service->getRegistrationInfo();
}

void KorvoClientSdkPrivate::startKOAProxyForReceiver(bool doHealthCheck, bool forceKOA, bool restartServices,
                                                     QObject *receiver, const char *receiverSlot, bool showNotice)
{
    QString status;
    if (!startKOAProxy(doHealthCheck, forceKOA, receiver, receiverSlot, restartServices, &status)) {
        qWarning() << "KOA:: Failed to start proxy.";
        reportToReceiver(receiver, receiverSlot, doHealthCheck, forceKOA, restartServices, false, status);
        return;
    }
    if (!methodNameOf(receiverSlot).isEmpty() && showNotice && isKoaWanted() && ui())
        ui()->appUI_showPopupMessageBox(kStarting, kPleaseWait);
}

bool KorvoClientSdkPrivate::startKOAProxy(bool doHealthCheck, bool forceKOA, QObject *receiver,
                                          const char *receiverSlot, bool restartServices, QString *status)
{
    KorvoSettings *settings = KorvoSettings::instance();
    const bool wanted = KorvoSettings::enableProxy(settings) || forceKOA;
    const bool configured = serverModel()->isKOAProxyConfigured();
    if (!wanted || !configured) {
        qInfo().noquote() << QStringLiteral("KOA PROXY START: Proxy ")
                + (wanted ? QStringLiteral("enabled") : QStringLiteral("disabled."));
        qInfo().noquote() << QStringLiteral("KOA PROXY START: Proxy configuration ")
                + (configured ? QStringLiteral("found.") : QStringLiteral("not found."));
        if (status)
            *status = KorvoSettings::enableProxy(settings) ? kInvalidConfig : QStringLiteral("KOA Proxy is not Enabled");
        return false;
    }
    qInfo() << "KOA::startKOAProxy";
    KorvoSettings::setEnableProxy(settings, true);
    restartMessageServices(true);
    const QString config = koaProxyConfig();
    auto *context = new ProxyStartContext(KorvoRuntime::koaVendor(), config, doHealthCheck, forceKOA, restartServices);
    if (receiver && !methodNameOf(receiverSlot).isEmpty())
        connect(context, SIGNAL(signalProxyStatus(bool, bool, bool, bool, const QString &)), receiver, receiverSlot);
    connect(context, &ProxyStartContext::signalRequestCompleted, this,
            [=](ProxyStartContext *done) {
                onKOAProxyStartCompleted(done, restartServices, doHealthCheck, config, forceKOA);
            });
    runProxyStart(context);
    return true;
}

void KorvoClientSdkPrivate::onKOAProxyStartCompleted(ProxyStartContext *context, bool restartServices,
                                                     bool doHealthCheck, const QString &config, bool forceKOA)
{
    if (!context->succeeded()) {
        const int code = context->errorCode();
        if (code >= 3 && code <= 11) {
            qDebug() << "KOA errored:" << code;
            koaErrorEvent(code, context->errorText());
        }
        if (restartServices && !forceKOA)
            refreshSettings();
        qWarning() << "KOA:: Unsuccesful call to start proxy";
    } else {
        if (restartServices)
            refreshSettings();
        serverModel()->onProxyChanged(true, doHealthCheck);
        if (bootstrapMethodOf(config) == 1 && !recordValid(m_servers.get(), false, now()))
            fetchSecondaryRegistration(false);
    }
    context->deleteLater();
}

void KorvoClientSdkPrivate::fetchSecondaryRegistration(bool duringRetry)
{
    auto *service = new KOAVendorRegistrationService(KorvoRuntime::koaRegistrationHost());
    if (!service->extractConfig(QJsonDocument::fromJson(koaProxyConfig().toUtf8()).object()))
        qWarning().noquote() << (duringRetry
                                     ? QStringLiteral("KOA::RetryKOA:: Secondary config failed Connection Error to "
                                                      "fetch new KOA config from registration Service for Proxy.")
                                     : QStringLiteral("KOA:: Secondary config failed Connection Error to fetch new KOA "
                                                      "config from registration Service for Proxy."));
    connect(service, &KOAVendorRegistrationService::signalRequestCompleted, this,
            [duringRetry](KOAVendorRegistrationService *done) {
                if (done->result())
                    qDebug().noquote() << (duringRetry ? QStringLiteral("KOA::During retryKOA flow: Secondary "
                                                                        "registration successfully extracted")
                                                       : QStringLiteral("KOA::Secondary successfully extracted"));
                else
                    qWarning().noquote()
                        << (duringRetry ? QStringLiteral("KOA::RetryKOA:: Fetching Secondary registration info failed "
                                                         "Connection Error to fetch new KOA config from registration "
                                                         "Service for Proxy. Its harmless as primary still valid")
                                        : QStringLiteral("KOA:: Secondary config failed Connection Error to fetch new "
                                                         "KOA config from registration Service for Proxy."));
                done->deleteLater();
            });
    if (KOAVendorRegistrationService::bootstrapMethod() == 1)
        service->refreshRegistration(false, false);
    else
        service->deleteLater();
}

// ---------------------------------------------------------------------------
// Retry with the current registration

void KorvoClientSdkPrivate::retryKOAProxy(bool forceKOA, bool afterRefetch)
{
    qInfo().noquote() << QStringLiteral("KOA:: retryKOAProxy Tunnel in progress:: ") + QString::number(tunnelInProgress())
            + QStringLiteral(" KorvoUtil::iowillsleep :") + QString::number(m_hostSuspended);
    if (tunnelInProgress()) {
        qDebug() << "Tunnel already in progress";
        return;
    }
    if (m_hostSuspended)
        return;
    if (!(KorvoSettings::enableProxy(KorvoSettings::instance()) || forceKOA) || !serverModel()->isKOAProxyConfigured())
        return;
    restartMessageServices(true);
    const QString config = koaProxyConfig();
    QSettings *servers = m_servers.get();
    const qint64 nowSeconds = now();
    const bool primaryValid = recordValid(servers, true, nowSeconds);
    if (!primaryValid) {
        if (!recordValid(servers, false, nowSeconds)) {
            qInfo() << "KOA:: Both primary and secondary invalid this will need restart of call.";
            stopKOAProxy(false);
            appKOAStartProxyOption(false, forceKOA, false, nullptr, nullptr);
            return;
        }
        stopKOAProxy(false);
        KOAVendorRegistrationService::setForceReRegister(true);
        moveSecondaryIntoPrimary(servers);
    } else if (!afterRefetch) {
        KOAVendorRegistrationService::setForceReRegister(false);
    }
    m_lastKoaRetrySucceeded = false;
    auto *context = new ProxyStartContext(KorvoRuntime::koaVendor(), config, false, forceKOA, false);
    connect(context, &ProxyStartContext::signalRequestCompleted, this, &KorvoClientSdkPrivate::onKOARetryCompleted);
    runProxyStart(context);
}

void KorvoClientSdkPrivate::onKOARetryCompleted(ProxyStartContext *context)
{
    m_lastKoaRetrySucceeded = context->succeeded();
    if (!context->succeeded()) {
        const int code = context->errorCode();
        if (code >= 3 && code <= 11) {
            qDebug() << "KOA errored:" << code;
            koaErrorEvent(code, context->errorText());
        }
        if (!isFinalRetryCode(code)) {
            // Failed retries back off, so a tunnel that keeps failing is not
            // hammered every few seconds for ever.
            scheduleKoaRetry(m_koaRetryDelayMs);
            m_koaRetryDelayMs = qMin(m_koaRetryDelayMs * 2, koaMaxRetryDelayMs);
        }
    } else {
        m_koaRetryDelayMs = koaFirstRetryDelayMs;
        refreshSettings();
        serverModel()->onProxyChanged(true, true);
        qDebug() << "Retry was successful";
        fetchSecondaryRegistration(true);
    }
    context->deleteLater();
}

void KorvoClientSdkPrivate::scheduleKoaRetry(int delayMs)
{
    if (!m_koaRetryTimer.property("wired").toBool()) {
        m_koaRetryTimer.setSingleShot(true);
        m_koaRetryTimer.setProperty("wired", true);
        connect(&m_koaRetryTimer, &QTimer::timeout, this,
                [this] { retryKOAProxy(KorvoSettings::forceKOA(m_servers.get()), false); });
    }
    m_koaRetryTimer.start(delayMs);
}

// ---------------------------------------------------------------------------
// Refetch and housekeeping

void KorvoClientSdkPrivate::fetchKOARegInfo()
{
    qInfo() << "KOA::Fetch new regInfo signal triggered";
    restartMessageServices(true);
    QSettings *servers = m_servers.get();
    const QJsonObject config = QJsonDocument::fromJson(koaProxyConfig().toUtf8()).object();
    const bool freshRegistration = !config.contains(QStringLiteral("bootstrapMethod"))
        || config.value(QStringLiteral("bootstrapMethod")).toInt() != 0;
    if (freshRegistration && servers) {
        emptyPrimary(servers);
        if (recordValid(servers, false, now()))
            moveSecondaryIntoPrimary(servers);
        else
            forgetVendorIdentifiers(servers);
        KoaCounters &c = counters();
        const qint64 nowSeconds = now();
        if (nowSeconds < c.refetchWindowStart + koaRefetchWindowSeconds) {
            if (++c.refetchCount > koaRefetchLimit) {
                qWarning() << "KOA:: Hit the rate limit to request new regInfo for koaVendor";
                // One retry when the window ends, so the services do not stay
                // logged out until something else happens to retry.
                if (!m_koaRefetchRetry.property("wired").toBool()) {
                    m_koaRefetchRetry.setSingleShot(true);
                    m_koaRefetchRetry.setProperty("wired", true);
                    connect(&m_koaRefetchRetry, &QTimer::timeout, this, &KorvoClientSdkPrivate::fetchKOARegInfo);
                }
                const qint64 wait = c.refetchWindowStart + koaRefetchWindowSeconds - nowSeconds;
                m_koaRefetchRetry.start(int(qMax<qint64>(1, wait) * 1000));
                return;
            }
        } else {
            c.refetchWindowStart = nowSeconds;
            c.refetchCount = 1;
        }
    }
    m_koaRefetchRetry.stop();
    retryKOAProxy(KorvoSettings::forceKOA(servers), true);
}

bool KorvoClientSdkPrivate::koaHousekeeping()
{
    KoaCounters &c = counters();
    QSettings *servers = m_servers.get();
    const bool enabled = KorvoSettings::enableProxy(KorvoSettings::instance());
    const bool wanted = enabled || KorvoSettings::forceKOA(servers);
    if (c.housekeepingTick % 10 == 0 && wanted && !tunnelInProgress()) {
        c.housekeepingTick = 0;
        const qint64 nowSeconds = now();
        if (!recordValid(servers, true, nowSeconds)) {
            qDebug() << "Vendor Two time expired time to switch from primary to secondary";
            if (recordValid(servers, false, nowSeconds)) {
                restartMessageServices(true);
                moveSecondaryIntoPrimary(servers);
                qInfo().noquote() << QStringLiteral("Swap happened from secondary to primary will restart proxy now. "
                                                    "Should clear files: ")
                        + QString::number(KOAVendorRegistrationService::forceReRegister());
            } else {
                stopKOAProxy(false);
            }
            KOAVendorRegistrationService::setForceReRegister(true);
            qInfo() << "Time to call retry as primary is invalid";
            retryKOAProxy(KorvoSettings::forceKOA(servers), true);
        }
    } else if (enabled && c.housekeepingTick % 10 == 0) {
        qDebug() << "Is tunnel in Progress: " << tunnelInProgress();
    }
    if (!wanted)
        return false;
    ++c.housekeepingTick;
    return true;
}

// ---------------------------------------------------------------------------
// Stop and the services around it

void KorvoClientSdkPrivate::stopKOAProxy(bool refresh)
{
    KorvoCore::KorvoKOAVendor *vendor = KorvoRuntime::koaVendor();
    if (!vendor) {
        qWarning() << "KOA PROXY STOP: Not allocated in Korvo runtime.";
        return;
    }
    if (!vendor->isProxyReady())
        return;
    restartMessageServices(true);
    vendor->stopProxy();
    if (refresh) {
        refreshSettings();
        serverModel()->onProxyChanged(true, true);
    }
}

void KorvoClientSdkPrivate::restartMessageServices(bool flag)
{
    if (m_activeSession) {
        KorvoRuntime::switchboardLogout(2);
        KorvoRuntime::messageServiceLogout(m_activeSession.data(), flag ? 1 : 0);
    }
    KorvoRuntime::taskServiceLogout();
}

// ---------------------------------------------------------------------------
// The user's choices

void KorvoClientSdkPrivate::appRetryKOAProxy()
{
    if (m_hostSuspended || !isKoaWanted())
        return;
    qInfo() << "KorvoClientSdkPrivate::appRetryKOAProxy";
    retryKOAProxy(KorvoSettings::forceKOA(m_servers.get()), false);
}

void KorvoClientSdkPrivate::appKOAResetOrContinueOption(bool forceKOA)
{
    if (forceKOA) {
        appResetDevice();
        return;
    }
    KorvoSettings::setEnableProxy(KorvoSettings::instance(), false);
    if (!m_activeSession) {
        logStateTransition(KorvoApplicationState::INITIALIZED);
        autoLogin();
    }
}

void KorvoClientSdkPrivate::koaErrorEvent(int code, const QString &text)
{
    qDebug().noquote() << QStringLiteral("koaErrorEvent: For Error: ") + QString::number(code) + QStringLiteral(" : ")
            + text;
    if (ui())
        ui()->appUI_logCrashReporterEvent(code,
                                          QStringLiteral("KOA Error Code: ") + QString::number(code)
                                              + QStringLiteral(" : ") + text,
                                          QStringLiteral("KOA_ERROR"));
}

void KorvoClientSdkPrivate::showKOAStartError(bool doHealthCheck, bool forceKOA, bool restartServices,
                                              const QString &proxyStatusText, QObject *receiver,
                                              const char *receiverSlot, bool enterpriseMode)
{
    const bool forced = KorvoSettings::forceKOA(m_servers.get());
    const bool configured = serverModel()->isKOAProxyConfigured();
    QString text;
    QStringList buttons;
    if (enterpriseMode) {
        text = forced ? QStringLiteral("Korvo Open Access is having trouble starting. KOA is required for your network, "
                                       "so enterprise client configuration needs to be restarted.")
                      : QStringLiteral("Korvo Open Access is having trouble starting, so enterprise client "
                                       "configuration needs to be restarted.");
        buttons = {QStringLiteral("RESTART CONFIGURATION")};
    } else if (configured) {
        text = forced ? QStringLiteral("Korvo Open Access is having trouble starting. KOA is required for your network. "
                                       "Try refreshing your connection by clicking refresh below or check your network "
                                       "connection. If problems persist, please contact your administrator.<br> Only if "
                                       "you feel this condition is unrecoverable, you may reset your application. ")
                      : QStringLiteral("Korvo Open Access is having trouble starting. Try refreshing your connection by "
                                       "clicking refresh below, or please click continue to use your standard network "
                                       "connection without Korvo Open Access. If problems persist, please contact your "
                                       "administrator.");
        buttons = forced ? QStringList{QStringLiteral("REFRESH"), QStringLiteral("RESET APP"), QStringLiteral("QUIT")}
                         : QStringList{QStringLiteral("REFRESH"), QStringLiteral("CONTINUE")};
    } else {
        text = forced ? QStringLiteral("Korvo Open Access is having trouble starting, only if you feel this condition is "
                                       "unrecoverable, you may reset your application. If problems persist, please "
                                       "contact your administrator.")
                      : QStringLiteral("Korvo Open Access is having trouble starting, please click continue to use your "
                                       "standard network connection without Korvo Open Access. If problems persist, "
                                       "please contact your administrator.");
        buttons = forced ? QStringList{QStringLiteral("RESET APP"), QStringLiteral("QUIT")}
                         : QStringList{QStringLiteral("CONTINUE")};
    }
    const QString status = !proxyStatusText.isEmpty() ? proxyStatusText
        : configured                                  ? QStringLiteral("Unknown error.")
                                                      : QStringLiteral("Configuration from server is either invalid or empty.");
    text += QStringLiteral("<br><br><b>%1</b> %2").arg(QStringLiteral("KOA Error:"), status);

    const bool hadSession = !m_activeSession.isNull();
    // Receiver slots are the moc signature literals of the callers.
    QPointer<QObject> guardedReceiver(receiver);
    QPointer<KorvoClientSdkPrivate> self(this);
    auto answer = [=](int index) {
        if (!self)
            return;
        if (enterpriseMode) {
            KorvoSettings::resetToMigrationBaseline(KorvoSettings::instance());
            for (QSettings *store : {static_cast<QSettings *>(self->m_bootstrap.get()),
                                     static_cast<QSettings *>(self->m_bootstrapDefault.get()),
                                     static_cast<QSettings *>(self->m_servers.get())}) {
                if (store) {
                    store->clear();
                    store->sync();
                }
            }
            return;
        }
        const QString choice = buttons.value(index);
        if (choice == QLatin1String("REFRESH")) {
            // Again on a later event-loop pass, outside the dialog's answer.
            QMetaObject::invokeMethod(
                self,
                [=] {
                    if (self)
                        self->appKOAStartProxyOption(doHealthCheck, forceKOA, restartServices, guardedReceiver.data(),
                                                     receiverSlot);
                },
                Qt::QueuedConnection);
        } else if (choice == QLatin1String("RESET APP") || choice == QLatin1String("CONTINUE")) {
            self->appKOAResetOrContinueOption(forceKOA);
        } else if (choice == QLatin1String("QUIT")) {
            if (hadSession)
                self->appLogout(true, KorvoLoginMode::Mode(0), 0);
            else
                QCoreApplication::quit();
        }
    };
    if (ui())
        ui()->appUI_showMessageBox(text, kKoaTitle, buttons, answer, true,
                                   QJsonObject{{QStringLiteral("errorMsg"), text},
                                               {QStringLiteral("errorTitle"), kKoaTitle},
                                               {QStringLiteral("errorCode"), QStringLiteral("KOA_ERROR")}});
}

// ---------------------------------------------------------------------------
// Reconnect watchdog

void KorvoClientSdkPrivate::watchKOAConnection(bool connected)
{
    if (connected) {
        if (m_koaReconnectTimer)
            m_koaReconnectTimer->stop();
        m_koaReconnectTried = false;
        return;
    }
    if (!m_koaReconnectTimer) {
        m_koaReconnectTimer = new QTimer(this);
        m_koaReconnectTimer->setSingleShot(true);
        m_koaReconnectTimer->setInterval(koaReconnectDelayMs);
        connect(m_koaReconnectTimer, &QTimer::timeout, this, &KorvoClientSdkPrivate::onKoaReconnectTimeout);
    }
    if (!m_koaReconnectTimer->isActive() && !m_koaReconnectTried)
        m_koaReconnectTimer->start();
}

void KorvoClientSdkPrivate::onKoaReconnectTimeout()
{
    if (m_serverConnected && m_serverConnected())
        return;
    if (m_koaReconnectTried)
        return;
    retryKOAProxy(false, false);
    m_koaReconnectTried = true;
}

// ---------------------------------------------------------------------------
// Start-up and sleep

namespace {
const char kFinishInitSlot[] = "1slotFinishInit(bool,bool,bool,bool,const QString&)";
}

void KorvoClientSdkPrivate::startKoaAtStartup()
{
    if (const auto environment = KorvoRuntime::environmentMgr())
        connect(environment.get(), &EnvironmentMgr::signalRefreshNetworkConfig, this,
                &KorvoClientSdkPrivate::appRefreshNetworkConfig, Qt::UniqueConnection);
    KorvoCore::KorvoKOAVendor *vendor = KorvoRuntime::koaVendor();
    if (vendor && vendor->vendorId() == 1)
        connect(vendor, &KorvoCore::ProxyMgr::signalRefetchRegInfo, this, &KorvoClientSdkPrivate::fetchKOARegInfo,
                Qt::UniqueConnection);
    // Without a vendor nothing would ever report back: the start-up goes on.
    if (vendor && isKoaWanted()) {
        appKOAStartProxyOption(false, KorvoSettings::forceKOA(m_servers.get()), false, this, kFinishInitSlot);
        return;
    }
    slotFinishInit(false, false, false, false, QString());
}

bool KorvoClientSdkPrivate::koaStartupFailed(bool doHealthCheck, bool forceKOA, bool restartServices,
                                             bool proxyStarted, const QString &proxyStatusText)
{
    if (proxyStarted || !isKoaWanted())
        return false;
    showKOAStartError(doHealthCheck, forceKOA, restartServices, proxyStatusText, this, kFinishInitSlot, false);
    return true;
}

void KorvoClientSdkPrivate::koaSleepChanged(bool isSleep)
{
    if (isSleep) {
        if (!isKoaWanted())
            return;
        qInfo() << " Stopping the proxy going during sleep.";
        stopKOAProxy(false);
        return;
    }
    if (!tunnelInProgress() && !m_hostSuspended && isKoaWanted()) {
        qInfo() << "KorvoClientSdkPrivate::appRetryKOAProxy";
        retryKOAProxy(KorvoSettings::forceKOA(m_servers.get()), false);
    }
}
