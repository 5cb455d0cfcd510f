#include "runtime/KorvoClientSdk.h"

#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoDirectMessageOpener.h"
#include "runtime/KorvoLoggerWiring.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoStartOptions.h"
#include "runtime/platform/KorvoApplication.h"
#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessageFieldRecord.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoEdition.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace {

KorvoClientSdk *g_sdk = nullptr; // created and deleted on the GUI thread by main

const char *const kWebEngineSwitches[] = {"--disable-background-timer-throttling",
                                          "--disable-renderer-backgrounding",
                                          "--enable-precise-memory-info"};

QString companyFor(quint64 flags)
{
    return (flags & (KorvoStartValues::FlagGovCloud | KorvoStartValues::FlagOzk))
        ? QStringLiteral("Uvo")
        : QStringLiteral("Korvo, LLC");
}

KorvoAppContext::ProfileTimer &profileTimer()
{
    static KorvoAppContext::ProfileTimer timer;
    return timer;
}

} // namespace

KorvoClientSdk *KorvoClientSdk::instance(const StartValues &values, int argc, char **argv)
{
    if (!g_sdk)
        g_sdk = new KorvoClientSdk(values, argc, argv); // deleted by destroyInstance()
    return g_sdk;
}

KorvoClientSdk *KorvoClientSdk::instance()
{
    return g_sdk;
}

void KorvoClientSdk::destroyInstance()
{
    delete g_sdk;
    g_sdk = nullptr;
}

KorvoClientSdk::KorvoClientSdk(const StartValues &values, int argc, char **argv) : m_values(values)
{
    KorvoCore::KorvoRuntime::benchmarkGrossStartup(true);
    KorvoCore::KorvoRuntime::benchmarkBoot(true);
    KorvoStartValues::setClientType(values.clientType);
    KorvoStartValues::setEditionFlags(values.editionFlags);
    KorvoStartValues::setEnvironment(values.environment);
    setVersionNumbers(values.versionNumber, values.secondVersionValue);

    const bool productionBuild = values.environment == KorvoStartValues::Production;
    KorvoCore::KorvoRuntime::parseCommandLine(argc, argv, values.clientType, editionName(),
                                              versionString(true), productionBuild);
    initEditionDefaults();
    KorvoStartOptions::current().acceptDeepLink(QString::fromLatin1(signInUrlScheme()));
    KorvoLoggerWiring::installHandler(productionBuild);
    KorvoCore::KorvoRuntime::logOptionStates(KorvoStartValues::clientType(), editionName(),
                                             versionString(true), productionBuild);
    applyEnvironmentVariables();
    QCoreApplication::setApplicationName(editionName());
    QCoreApplication::setOrganizationName(companyFor(KorvoStartValues::editionFlags()));
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    initializeRuntime();

    // The argument vector lives as long as the facade: the application object refers to it.
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (productionBuild)
        arguments = arguments.mid(0, 1);
    for (const char *webSwitch : kWebEngineSwitches)
        arguments << QString::fromLatin1(webSwitch);
    for (const QString &argument : arguments) {
        const QByteArray bytes = argument.toLocal8Bit();
        auto copy = std::make_unique<char[]>(size_t(bytes.size()) + 1);
        std::memcpy(copy.get(), bytes.constData(), size_t(bytes.size()) + 1);
        m_argv.push_back(copy.get());
        m_argumentStorage.push_back(std::move(copy));
    }
    m_argv.push_back(nullptr);
    m_argc = int(m_argv.size()) - 1;

    createApplication();
    logStartupInformation();
    KorvoCore::KorvoRuntime::start();
    applyEditionIcon();
    KorvoAppContext::profileTime(profileTimer(), QStringLiteral("CLIENT START"),
                                 KorvoAppContext::ProfileStart, true);
    m_started = true;
}

KorvoClientSdk::~KorvoClientSdk() = default;

void KorvoClientSdk::applyEnvironmentVariables()
{
    qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Floor");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const int port = KorvoStartOptions::current().headlessPort;
    if (!KorvoStartValues::isProduction() && port != 0)
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::number(port));
    else
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

void KorvoClientSdk::initializeRuntime()
{
    KorvoCore::KorvoRuntime::Setup setup;
    setup.clientType = KorvoStartValues::clientType();
    setup.companyName = companyFor(KorvoStartValues::editionFlags());
    setup.editionName = editionName();
    setup.defaultBaseUrl = defaultBaseUrl();
    setup.companionUrl = defaultCompanionUrl();
    setup.regionalUrls = QStringList{defaultCompanionUrl()};
    setup.deepLinkScheme = QString::fromLatin1(signInUrlScheme());
    setup.environment = KorvoStartValues::environment();
    setup.runtimeMode = 1;
    setup.startServices = false;
    KorvoStartValues::setRuntimeMode(1);
    KorvoCore::KorvoRuntime::initialize(setup);
    KorvoCore::KorvoRuntime::setPlatformText(QStringLiteral("Windows"));
    const int v = m_values.versionNumber;
    KorvoCore::KorvoRuntime::setVersionText(QStringLiteral("%1.%2.%3-%4")
                                                .arg(v / 10000000)
                                                .arg((v % 10000000) / 10000)
                                                .arg((v % 10000) / 100)
                                                .arg(v % 100));
}

void KorvoClientSdk::createApplication()
{
    const bool allowSecond = !KorvoStartValues::isProduction()
        && m_values.environment != KorvoStartValues::Production
        && KorvoStartOptions::current().allowSecondInstance;
    m_application = std::make_unique<KorvoApplication>(m_argc, m_argv.data(), allowSecond, 1000);
    const QString directory = QCoreApplication::applicationDirPath();
    if (!directory.isEmpty() && QDir::setCurrent(directory))
        qInfo() << "Set working directory to application directory:" << directory;
}

QStringList KorvoClientSdk::applicationArguments() const
{
    QStringList arguments;
    for (int i = 0; i < m_argc; ++i)
        arguments << QString::fromLocal8Bit(m_argv[size_t(i)]);
    return arguments;
}

void KorvoClientSdk::logStartupInformation()
{
    qDebug() << "Current library path = " << QCoreApplication::libraryPaths();
    qDebug() << "Translations path = " << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto info = [](const QString &line) { qInfo().noquote() << line; };
    info(QStringLiteral("Organization : ") + QCoreApplication::organizationName());
    info(QStringLiteral("Product : ") + KorvoCore::KorvoRuntime::clientTypeName());
    info(QStringLiteral("Application : ") + editionName());
    info(QStringLiteral("Application Version : Windows ") + versionString(true) + QLatin1Char('-')
         + QStringLiteral("%1").arg(m_values.versionNumber % 100, 3, 10, QLatin1Char('0')));
    info(QStringLiteral("Qt Version : ") + QString::fromLatin1(qVersion()));
    if (!m_values.webEngineVersion.isEmpty())
        info(QStringLiteral("Qt WebEngine Version : ") + m_values.webEngineVersion);
    if (!m_values.webEnginePatchVersion.isEmpty())
        info(QStringLiteral("Qt WebEngine Patch Version : ") + m_values.webEnginePatchVersion);
    info(QStringLiteral("Qt SSL Version : ") + QSslSocket::sslLibraryVersionString());
    info(QStringLiteral("Qt Locale : ") + QLocale::system().name());
    if (!m_values.webUiVersion.isEmpty())
        info(QStringLiteral("WEB UI Version :") + m_values.webUiVersion);
    if (!m_values.koaVersion.isEmpty())
        info(QStringLiteral("KOA Version: ") + m_values.koaVersion);
}

void KorvoClientSdk::applyEditionIcon()
{
    const quint64 flags = KorvoStartValues::editionFlags();
    const int env = KorvoStartValues::environment();
    static const char *const suffixes[] = {"Alpha", "Beta", "Gamma", ""};
    QString folder;
    if (flags & KorvoStartValues::FlagGovCloud)
        folder = QStringLiteral("UvoKorvoGov");
    else if (flags & KorvoStartValues::FlagOzk)
        folder = QStringLiteral("UvoKorvoGovOzk");
    else if (KorvoStartValues::clientType() == 2)
        folder = env == KorvoStartValues::Gamma ? QString() : QStringLiteral("KorvoEnterprise");
    else
        folder = env == KorvoStartValues::Gamma ? QString() : QStringLiteral("VizadOdi");
    if (!folder.isEmpty() && env >= 0 && env <= 3)
        folder += QLatin1String(suffixes[env]);
    QGuiApplication::setWindowIcon(folder.isEmpty() ? QIcon()
                                                    : QIcon(QStringLiteral(":/products/%1/%1.png").arg(folder)));
}

int KorvoClientSdk::run(KorvoClientSdk *sdk, KorvoClientSDKAbstractUI *ui)
{
    if (!ui) {
        qCritical() << "KorvoClientSdk: Invalid Client SDK UI interface.";
        return -1;
    }
    sdk->m_private = KorvoClientSdkPrivate::instance(ui);
    int result = -1;
    if (sdk->m_application && sdk->m_private && sdk->m_started) {
        sdk->connectPrivate();
        sdk->m_private->connectApplication(sdk->m_application.get());
        connect(sdk->m_application.get(), &QCoreApplication::aboutToQuit, sdk->m_private,
                &KorvoClientSdkPrivate::slotAppQuit);
        QTimer::singleShot(0, sdk, &KorvoClientSdk::onStartupTimer);
        result = QCoreApplication::exec();
    }
    KorvoClientSdkPrivate::destroyInstance();
    sdk->m_private = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sdk->m_application.reset();
    return result;
}

void KorvoClientSdk::connectPrivate()
{
    KorvoClientSdkPrivate *p = m_private;
    connect(p, &KorvoClientSdkPrivate::signalOnlineFlag, this, &KorvoClientSdk::signalOnlineFlag);
    connect(p, &KorvoClientSdkPrivate::signalActiveSessionCreated, this, &KorvoClientSdk::signalActiveSessionCreated);
    connect(p, &KorvoClientSdkPrivate::signalChangePasswordCompleted, this, &KorvoClientSdk::signalChangePasswordCompleted);
    connect(p, &KorvoClientSdkPrivate::signalClientSleepChanged, this, &KorvoClientSdk::signalClientSleepChanged);
    connect(p, &KorvoClientSdkPrivate::signalWakingUp, this, &KorvoClientSdk::signalWakingUp);
    connect(p, &KorvoClientSdkPrivate::signalKOAStartProxyOptionResult, this, &KorvoClientSdk::signalKOAStartProxyOptionResult);
    connect(p, &KorvoClientSdkPrivate::processRegistrationResult, this, &KorvoClientSdk::processRegistrationResult);
    connect(p, &KorvoClientSdkPrivate::onboardingLoginResult, this, &KorvoClientSdk::onboardingLoginResult);
    connect(p, &KorvoClientSdkPrivate::onboardingAdminDeviceSuspendError, this, &KorvoClientSdk::onboardingAdminDeviceSuspendError);
    connect(p, &KorvoClientSdkPrivate::registerEnterpriseInvalidAtoCode, this, &KorvoClientSdk::registerEnterpriseInvalidAtoCode);
}

void KorvoClientSdk::onStartupTimer()
{
    m_private->slotAppStartup();
    KorvoCore::KorvoRuntime::benchmarkWindowLaunch();
    // The launch-time metric goes out once the metrics manager exists.
    m_private->emitKeyStorageHealthHeartbeatIfDue();
}

int KorvoClientSdk::applicationState() const
{
    return m_private ? m_private->applicationState() : 0;
}

QString KorvoClientSdk::applicationStateName(int state)
{
    return KorvoApplicationState::name(state);
}

// ---------------------------------------------------------------------------
// Slots: forwarded unchanged to the private part

void KorvoClientSdk::appLogin(const QString &username, const QString &password, const QString &code,
                              const QString &callerLabel, const QString &ssoAccessToken,
                              const QString &ssoRefreshToken, const QString &ssoIdToken, bool isMigration)
{
    if (m_private)
        m_private->appLogin(username, password, code, callerLabel, ssoAccessToken, ssoRefreshToken,
                            ssoIdToken, isMigration);
}

void KorvoClientSdk::appLogout(bool isclosing, KorvoLoginMode::Mode mode, int exitCode)
{
    if (m_private)
        m_private->appLogout(isclosing, mode, exitCode);
}

void KorvoClientSdk::appQuit()
{
    if (m_private)
        m_private->appQuit();
}

// ---------------------------------------------------------------------------
// Network configuration and open-access proxy

void KorvoClientSdk::appRefreshNetworkConfig()
{
    if (m_private)
        m_private->appRefreshNetworkConfig();
}

void KorvoClientSdk::appRetryKOAProxy()
{
    if (m_private)
        m_private->appRetryKOAProxy();
}

void KorvoClientSdk::watchKOAConnection(bool connected)
{
    if (m_private)
        m_private->watchKOAConnection(connected);
}

bool KorvoClientSdk::checkNetworkInfo(const QString &networkId, int version, bool flag)
{
    return m_private && m_private->checkNetworkInfo(networkId, version, flag);
}

// ---------------------------------------------------------------------------
// Conversation and message operations

bool KorvoClientSdk::refuseLongText(const QString &text, const char *refusal)
{
    if (text.size() < MaxMessageLength)
        return false;
    if (m_private)
        m_private->showError(tr(refusal), QString(), QJsonObject());
    return true;
}

KorvoCore::KorvoSession *KorvoClientSdk::session() const
{
    return KorvoCore::KorvoSessionState::sessionUsable() ? KorvoCore::KorvoSessionState::activeSession() : nullptr;
}

KorvoDirectMessageOpener *KorvoClientSdk::directMessageOpener()
{
    if (!m_opener)
        m_opener = new KorvoDirectMessageOpener(nullptr, this);
    return m_opener;
}

bool KorvoClientSdk::createDM(KorvoCore::KorvoSession *session, const QString &member, int ttl, int bor)
{
    KorvoCore::KorvoOneToOneMgr *manager = KorvoCore::KorvoRuntime::oneToOneMgr();
    if (!manager) {
        qCritical() << "KorvoClientSdk::createDM - failed.";
        return false;
    }
    return directMessageOpener()->open(manager, session, member, ttl, bor);
}

bool KorvoClientSdk::sendText(const QString &vGroupID, const QString &msgText, const QJsonObject &,
                              const QString &userDataTag)
{
    if (refuseLongText(msgText, "Message too long"))
        return false;
    if (msgText.trimmed().isEmpty()) {
        qDebug() << "KorvoClientSdk::sendText - Not sending empty message";
        return false;
    }
    KorvoCore::KorvoEditMgr *manager = KorvoCore::KorvoRuntime::editMgr();
    if (!manager) {
        qCritical() << "KorvoClientSdk::sendText - failed.";
        return false;
    }
    // The manager drops a text for an unknown conversation without a word;
    // the caller must not be told it went out.
    if (!KorvoCore::KorvoConvo::convoForVGroupID(vGroupID)) {
        qDebug() << "KorvoClientSdk::sendText - unknown conversation";
        return false;
    }
    manager->textMessageStart(vGroupID, msgText, KorvoCore::KorvoMessageFieldRecord(), userDataTag);
    return true;
}

bool KorvoClientSdk::sendEditFileCaption(const QString &, const QString &, const QString &newCaption)
{
    if (refuseLongText(newCaption, "Caption too long"))
        return false;
    if (!KorvoCore::KorvoRuntime::editMgr()) {
        qCritical() << "KorvoClientSdk::sendEditFileCaption - failed.";
        return false;
    }
    return false;
}

bool KorvoClientSdk::isConvoInTombstone(const QString &)
{
    // Answered by the room manager once it exists; no manager, no tombstone.
    return false;
}
