// The network configuration the server hands out for the user's network:
// fetched after each login and on the policy's request, written to the
// settings stores and the server list, and followed by the decision whether
// the KOA proxy must start, restart or stop before the login goes on.

#include "runtime/KorvoClientSdkPrivate.h"

#include "environment/EnvironmentMgr.h"
#include "koa/KorvoKOAVendor.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "process/KorvoLog.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeServerHost.h"
#include "servers/KorvoGetNetworkConfigContext.h"
#include "servers/KorvoServerModel.h"
#include "session/KorvoSession.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoLoginContext.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoNetworkInfoGetContext.h"

#include <QDebug>

using KorvoCore::KorvoRuntime;

namespace {

constexpr int kExpectedKoaVendorId = 1;
const char kFinishNetworkConfigSlot[] = "1slotFinishNetworkConfig(bool,bool,bool,bool,const QString&)";

const QString kKoaTitle = QStringLiteral("Korvo Open Access Status");

KorvoCore::KorvoAccount *accountOf(KorvoCore::KorvoSession *session)
{
    auto *view = session ? dynamic_cast<KorvoCore::KorvoAccountSessionView *>(session->account()) : nullptr;
    return view ? view->record() : nullptr;
}

QString modifySuffix(QSettings *servers)
{
    return QStringLiteral("\n\tClient Modify Time (secGroupId) = %1 (%2)")
        .arg(KorvoSettings::lastModified(servers))
        .arg(KorvoLog::userData(KorvoSettings::lastSecurityGroupId(servers)));
}

} // namespace

KorvoServerModel *KorvoClientSdkPrivate::serverModel()
{
    if (!m_serverModel) {
        m_serverHost = new KorvoRuntimeServerHost(this);
        m_serverModel = new KorvoServerModel(m_serverHost, this);
        connectServerModel();
    }
    return m_serverModel;
}

// The server list's commands: the KOA switch, service restarts, settings
// refreshes and its boxes.
void KorvoClientSdkPrivate::connectServerModel()
{
    KorvoServerModel *model = m_serverModel;
    connect(model, &KorvoServerModel::signalStartProxyRequested, this,
            [this, model](bool doHealthCheck, bool forceKOA, bool restartServices) {
                appKOAStartProxyOption(doHealthCheck, forceKOA, restartServices, model,
                                       "1slotProxyStartCompleted(bool,bool,bool,bool,const QString&)");
            });
    connect(model, &KorvoServerModel::signalStopProxyRequested, this, [this] { stopKOAProxy(true); });
    connect(model, &KorvoServerModel::signalRestartServicesRequested, this,
            [this] { restartMessageServices(true); });
    connect(model, &KorvoServerModel::signalSettingsRefreshRequested, this,
            &KorvoClientSdkPrivate::slotRefreshSettings);
    connect(model, &KorvoServerModel::signalReloadNetworkConfigRequested, this, [this] {
        if (const auto environment = KorvoRuntime::environmentMgr())
            environment->refreshNetworkConfigFromSettings(m_bootstrap.get());
    });
    connect(model, &KorvoServerModel::signalHidePopupRequested, this, [this] {
        if (ui())
            ui()->appUI_hidePopupMessageBox();
    });
    connect(model, &KorvoServerModel::signalMessageBoxRequested, this,
            [this](const QString &message, const QString &title, const QStringList &buttons, bool forceDialog,
                   const QJsonObject &error) {
                if (ui())
                    ui()->appUI_showMessageBox(message, title, buttons, {}, forceDialog, error);
            });
}

// ---------------------------------------------------------------------------
// The fetch

void KorvoClientSdkPrivate::appRefreshNetworkConfig()
{
    if (!m_activeSession || !m_servers)
        return;
    fetchNetworkConfig(KorvoSettings::lastSecurityGroupId(m_servers.get()), 0, true);
}

void KorvoClientSdkPrivate::fetchNetworkConfig(const QString &securityGroupId, int modifyTime, bool configureBot)
{
    auto *context = new KorvoGetNetworkConfigContext(m_activeSession.data(), securityGroupId, modifyTime);
    connect(context, &KorvoGetNetworkConfigContext::signalRequestCompleted, this,
            [this, configureBot](KorvoGetNetworkConfigContext *done) { onNetworkConfigReceived(done, configureBot); },
            Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(context, false, 0)) {
        // Not sent: the login goes on with the stored configuration, as
        // after a failed fetch.
        qWarning() << "GET NETWORK CONFIG: the request could not be sent";
        delete context;
        finishNetworkConfig();
    }
}

void KorvoClientSdkPrivate::onNetworkConfigReceived(KorvoGetNetworkConfigContext *context, bool configureBot)
{
    const bool professional = KorvoRuntime::isProfessionalClient();
    if (!context->succeeded()) {
        if (professional)
            qInfo() << "DATA RETENTION: Could not configure, get network config failed.";
        context->deleteLater();
        finishNetworkConfig();
        return;
    }
    if (!applyNetworkConfig(context->hosts, context->voiceVideoHosts, context->certificates,
                            context->securityGroupId, context->modifyTime, context->proxyConfigTimestamp,
                            context->proxyConfigV1, kExpectedKoaVendorId))
        applyDefaultNetworkConfig(context->securityGroupId, context->modifyTime);
    if (professional) {
        KorvoCore::KorvoSession *session = m_activeSession.data();
        KorvoCore::KorvoAccount *account = accountOf(session);
        const QString sessionNetwork = session ? session->networkId() : QString();
        const QString storedNetwork = account && !account->networkId.isEmpty() ? account->networkId : sessionNetwork;
        QString networkId;
        if (!sessionNetwork.isEmpty() && !storedNetwork.isEmpty() && sessionNetwork != storedNetwork) {
            if (account)
                account->clearDataRetentionParameters();
            networkId = sessionNetwork;
        }
        setPendingComplianceBot(context->complianceBotName, context->complianceBotUname, context->complianceBotKey,
                                true, true, networkId);
        if (configureBot)
            applyDataRetentionBotConfig();
    } else {
        qInfo() << "DATA RETENTION: Disregarding compliance configuration, not enabled.";
    }
    context->deleteLater();
    finishNetworkConfig();
}

// ---------------------------------------------------------------------------
// Applying a reply

bool KorvoClientSdkPrivate::applyNetworkConfig(const QStringList &hosts, const QStringList &voiceVideoHosts,
                                               const QStringList &certificates, const QString &securityGroupId,
                                               int modifyTime, int proxyConfigTime, const QString &proxyConfig,
                                               int expectedVendorId)
{
    QSettings *servers = m_servers.get();
    if (KorvoRuntime::clientType() != 2) {
        KorvoSettings::setLastSecurityGroupId(servers, securityGroupId);
        KorvoSettings::setLastModified(servers, modifyTime);
        updateKOAProxyConfig(proxyConfigTime, proxyConfig, expectedVendorId);
        return true;
    }
    if (hosts.isEmpty() || certificates.isEmpty())
        return false;
    KorvoSettings::setServers(servers, hosts);
    KorvoSettings::setVvServers(servers, voiceVideoHosts);
    KorvoSettings::setCerts(servers, certificates);
    KorvoSettings::setLastSecurityGroupId(servers, securityGroupId);
    KorvoSettings::setLastModified(servers, modifyTime);
    KorvoSettings::setCerts(m_bootstrap.get(), certificates);

    KorvoServerModel *model = serverModel();
    const QString current = model->currentHost();
    model->setServers(KorvoSettings::servers(servers));
    if (!current.isEmpty() && model->findServer(current)) {
        if (!KorvoSettings::randomizeDomains(servers)) {
            qInfo() << "NETWORK CONFIG UPDATE: Existing server being retained by server update, just apply cert "
                       "settings.";
            model->applyCurrentCertificates(true);
        } else {
            qInfo() << "NETWORK CONFIG UPDATE: Existing server being retained by server update, scheduling network "
                       "refresh with random server";
            m_networkConfigChanged = true;
        }
    } else {
        qInfo() << "NETWORK CONFIG UPDATE: Existing server being replaced by servers update, scheduling network "
                   "refresh with random server.";
        m_networkConfigChanged = true;
    }
    updateKOAProxyConfig(proxyConfigTime, proxyConfig, expectedVendorId);
    return true;
}

void KorvoClientSdkPrivate::applyDefaultNetworkConfig(const QString &securityGroupId, int modifyTime)
{
    if (KorvoRuntime::clientType() != 2)
        return;
    QSettings *servers = m_servers.get();
    KorvoSettings::setLastSecurityGroupId(servers, securityGroupId);
    KorvoSettings::setLastModified(servers, modifyTime);
    QSettings *defaults = m_bootstrapDefault.get();
    const QString baseUrl = KorvoSettings::baseUrl(defaults);
    const QStringList defaultCerts = KorvoSettings::certs(defaults);
    if (!baseUrl.isEmpty() && !defaultCerts.isEmpty()) {
        qCritical().noquote() << QStringLiteral("NETWORK CONFIG UPDATE: Invalid network configuration from PUSH, apply "
                                                "default network configuration.")
                                     + modifySuffix(servers);
        servers->clear();
        servers->sync();
        KorvoServerModel *model = serverModel();
        model->clear();
        KorvoSettings::setServers(servers, {baseUrl});
        KorvoSettings::setCerts(servers, defaultCerts);
        model->setServers(KorvoSettings::servers(servers));
        m_networkConfigChanged = true;
        return;
    }
    qCritical().noquote() << QStringLiteral("NETWORK CONFIG UPDATE: Invalid network configuration from PUSH, no default "
                                            "network configuration available, so generating default config from "
                                            "current settings (last known cconfig).")
                                 + modifySuffix(servers);
    QSettings *bootstrap = m_bootstrap.get();
    const QString effective = KorvoSettings::baseUrl(bootstrap).isEmpty() ? KorvoRuntime::defaultBaseUrl()
                                                                          : KorvoSettings::baseUrl(bootstrap);
    KorvoSettings::setBaseUrl(defaults, effective);
    // Copied as stored: the network token stays sealed under the same key.
    for (const QString &key : {QStringLiteral("certs"), QStringLiteral("keys"), QStringLiteral("networkToken")})
        defaults->setValue(key, bootstrap->value(key));
    defaults->sync();
}

void KorvoClientSdkPrivate::updateKOAProxyConfig(int proxyConfigTime, const QString &proxyConfig,
                                                 int expectedVendorId)
{
    qDebug().noquote() << QStringLiteral("KOA:: updateKOAProxyConfig: ") + QString::number(proxyConfigTime)
                              + QStringLiteral(": ") + QString::number(expectedVendorId);
    qint32 code = 0;
    const bool changed = m_servers
        && KorvoNetworkServers::updateKOAProxyConfig(m_servers.get(), proxyConfigTime, proxyConfig, expectedVendorId,
                                                     &code);
    if (code == 1 || code == 2) {
        const bool fallback = code == 1;
        const QString text = fallback
            ? QStringLiteral("Invalid Korvo Open Access (KOA) config received. Falling back to an old configuration "
                             "file, but this might cause issues connecting to KOA. Contact your network admin for help.")
            : QStringLiteral("Invalid Korvo Open Access (KOA) config received. Unable to login due to FOA (forced "
                             "open access) settings. Please contact your network admin for help.");
        const QString errorCode = fallback ? QStringLiteral("KOA_FALLBACK_TO_OLD_CONFIG")
                                           : QStringLiteral("KOA_FOA_CANNOT_LOGIN_INVALID_CONFIG");
        if (ui())
            ui()->appUI_showMessageBox(text, kKoaTitle, {QStringLiteral("OK")}, {}, false,
                                       QJsonObject{{QStringLiteral("errorCode"), errorCode}});
    }
    if (changed) {
        qDebug() << "KorvoClientSdkPrivate::appKOAClearVendorInfo";
        clearKoaRegistrations();
        serverModel()->setNeedKOAProxyRestart(true);
    }
    serverModel()->setIsKOAProxyConfigured(true);
}

void KorvoClientSdkPrivate::applyEnterpriseProxyConfig(int modifyTime, const QString &proxyConfig)
{
    if (parseKOAProxyConfig(m_servers.get(), proxyConfig))
        serverModel()->setIsKOAProxyConfigured(true);
    for (QSettings *store : {static_cast<QSettings *>(m_bootstrap.get()), static_cast<QSettings *>(m_servers.get())}) {
        store->setValue(QStringLiteral("proxycfgV1"), proxyConfig);
        store->sync();
    }
    KorvoSettings::setLastProxyModified(m_servers.get(), modifyTime);
}

// ---------------------------------------------------------------------------
// The KOA decision and the login's continuation

void KorvoClientSdkPrivate::finishNetworkConfig()
{
    KorvoCore::KorvoKOAVendor *vendor = KorvoRuntime::koaVendor();
    const bool running = vendor && vendor->isProxyReady();
    KorvoSettings *settings = KorvoSettings::instance();
    QSettings *servers = m_servers.get();
    KorvoServerModel *model = serverModel();
    if (KorvoSettings::developerLogging(settings)) {
        qInfo().noquote() << QStringLiteral(" KOA: KorvoClientSdkPrivate::finishNetworkConfig\n{\n")
                + QStringLiteral("isKOAEnabled: %1\n").arg(running)
                + QStringLiteral("isForceKOA: %1\n").arg(koaForcedByServer())
                + QStringLiteral("isKOAEnabled: %1\n").arg(KorvoSettings::enableProxy(settings))
                + QStringLiteral("needKOAProxyRestart: %1\n").arg(model->needKOAProxyRestart())
                + QStringLiteral("isKOAProxyConfigured: %1\n").arg(model->isKOAProxyConfigured())
                + QStringLiteral("Expected KOAVendorId: %1\n").arg(kExpectedKoaVendorId)
                + QStringLiteral("proxyMgr koaVendorId: %1\n}").arg(vendor ? vendor->vendorId() : 0);
    }
    const bool restartServices = !m_initialNetworkConfigPending;
    if (koaForcedByServer()) {
        KorvoSettings::setForceKOA(servers, true);
        KorvoSettings::setEnableProxy(settings, true);
        if (!running) {
            showKoaInfoBox(QStringLiteral("Your Administrator has required Korvo Open Access (KOA) for your network, "
                                          "we need to start KOA now."),
                           QStringLiteral("KOA_FOA_ON"));
            appKOAStartProxyOption(false, KorvoSettings::forceKOA(servers), restartServices, this,
                                   kFinishNetworkConfigSlot);
            return;
        }
    } else {
        KorvoSettings::setForceKOA(servers, false);
    }
    const bool forceKOA = KorvoSettings::forceKOA(servers);
    if (!KorvoSettings::enableProxy(settings) || !running || !model->needKOAProxyRestart()) {
        slotFinishNetworkConfig(false, forceKOA, restartServices, running, QString());
        return;
    }
    if (model->isKOAProxyConfigured()) {
        stopKOAProxy(false);
        showKoaInfoBox(QStringLiteral("Your Administrator has updated your KOA configuration, we need to restart KOA now."),
                       QStringLiteral("KOA_ADMIN_UPDATED_CONFIG"));
        appKOAStartProxyOption(false, forceKOA, restartServices, this, kFinishNetworkConfigSlot);
        return;
    }
    stopKOAProxy(true);
    showKoaInfoBox(QStringLiteral("Your Administrator has disabled KOA on your network, we need to stop KOA now."),
                   QStringLiteral("KOA_DISABLED_ON_NETWORK"));
    KorvoSettings::setEnableProxy(settings, false);
    slotFinishNetworkConfig(false, forceKOA, restartServices, running, QString());
}

void KorvoClientSdkPrivate::showKoaInfoBox(const QString &text, const QString &errorCode)
{
    if (ui())
        ui()->appUI_showMessageBox(text, kKoaTitle, {QStringLiteral("OK")}, {}, false,
                                   QJsonObject{{QStringLiteral("errorCode"), errorCode},
                                               {QStringLiteral("type"), QStringLiteral("info")}});
}

bool KorvoClientSdkPrivate::koaForcedByServer() const
{
    const auto environment = KorvoRuntime::environmentMgr();
    return environment && environment->forceKOA();
}

void KorvoClientSdkPrivate::slotFinishNetworkConfig(bool doHealthCheck, bool forceKOA, bool restartServices,
                                                    bool proxyStarted, const QString &proxyStatusText)
{
    if (m_nonSsoDeviceSyncRunning)
        return;
    if (ui())
        ui()->appUI_hidePopupMessageBox();
    KorvoSettings *settings = KorvoSettings::instance();
    if (!proxyStarted && KorvoSettings::forceKOA(m_servers.get())) {
        // The failure dialog answers the configuration step itself: a
        // refresh retries the proxy for this login instead of starting the
        // program's start-up over.
        showKOAStartError(doHealthCheck, forceKOA, restartServices, proxyStatusText, this, kFinishNetworkConfigSlot,
                          false);
        return;
    }
    if (!m_koaNoticeSuppressed && !proxyStarted && KorvoSettings::enableProxy(settings)) {
        const QString status = proxyStatusText.isEmpty()
            ? QStringLiteral("Configuration from server is either invalid or empty.")
            : proxyStatusText;
        const QString text = QStringLiteral("There is a problem with your network's Korvo Open Access configuration. "
                                            "Please contact your administrator. Your device will continue to work on "
                                            "your normal network connection.")
            + QStringLiteral("<br><br><b>%1</b> %2").arg(QStringLiteral("KOA Error:"), status);
        if (ui())
            ui()->appUI_showMessageBox(text, kKoaTitle, {QStringLiteral("OK")}, {}, true,
                                       QJsonObject{{QStringLiteral("errorCode"), QStringLiteral("KOA_PROBLEM_WITH_CONFIG")},
                                                   {QStringLiteral("forceDialog"), true},
                                                   {QStringLiteral("statusMsg"), status}});
    }
    if (!m_initialNetworkConfigPending) {
        completeLogin();
        return;
    }
    if (const auto environment = KorvoRuntime::environmentMgr())
        KorvoSettings::setForceDeviceLockout(settings, environment->forceDeviceLockout().toInt());
    // The contact manager's profile and status requests are served here.
    auto *contacts = m_activeSession
        ? qobject_cast<KorvoCore::KorvoContactMan *>(m_activeSession->contactManager())
        : nullptr;
    if (contacts) {
        connect(contacts, &KorvoCore::KorvoContactMan::signalGetProfile, this, &KorvoClientSdkPrivate::slotGetProfiles,
                Qt::UniqueConnection);
        connect(contacts, &KorvoCore::KorvoContactMan::signalGetUserStatus, this,
                &KorvoClientSdkPrivate::slotGetUserStatus, Qt::UniqueConnection);
    }
    m_koaNoticeSuppressed = false;
    continueFirstNetworkConfig();
}

// ---------------------------------------------------------------------------
// Network information and the settings refresh

bool KorvoClientSdkPrivate::checkNetworkInfo(const QString &networkId, int version, bool flag)
{
    KorvoCore::KorvoAccount *account = accountOf(m_activeSession.data());
    const QString storedId = account ? account->networkId : QString();
    const int storedVersion = account ? account->networkVersion : -1;
    const bool changed = storedId != networkId;
    const bool newer = storedVersion < version;
    if (!changed && !newer)
        return false;
    if (changed && account) {
        account->networkId = networkId;
        account->save();
    }
    auto *request = new KorvoCore::KorvoNetworkInfoGetContext(m_activeSession.data());
    connect(request, &KorvoCore::KorvoNetworkInfoGetContext::signalRequestCompleted, this,
            [this](KorvoCore::KorvoNetworkInfoGetContext *done) {
                if (!done->succeeded())
                    qCritical() << "Get network info failed";
                else if (ui())
                    ui()->slotRefreshNetworkInfo();
                done->deleteLater();
            },
            Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(request, false, 0)) {
        qCritical() << "Get network info failed";
        delete request;
    }
    if (changed && flag && account) {
        account->lastEnterpriseDirectoryUpdate = 0;
        account->save();
    }
    return true;
}

void KorvoClientSdkPrivate::slotRefreshSettings()
{
    if (!canRelogin())
        return;
    logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    qInfo() << "REFRESHING SETTINGS: Started";
    auto *ls = new KorvoCore::KorvoLoginContext(m_activeSession.data());
    connect(ls, &KorvoCore::KorvoLoginContext::signalRequestCompleted, this, &KorvoClientSdkPrivate::slotReloginDone,
            Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(ls, false, 0))
        ls->deleteLater();
}

void KorvoClientSdkPrivate::refreshSettings()
{
    if (!m_activeSession)
        return;
    if (KorvoRuntime::messageServiceIsReady())
        connectSwitchboard();
    else
        KorvoRuntime::messageServiceLogin(m_activeSession.data());
    if (m_serverSwitchPending) {
        slotRefreshSettings();
        m_serverSwitchPending = false;
    }
}
