#include "runtime/KorvoRuntime.h"

#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "koa/KorvoKOAVendor.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoCommandLine.h"
#include "runtime/KorvoRuntimeDatabaseService.h"
#include "runtime/KorvoDeviceIdentifier.h"
#include "runtime/KorvoEventQueue.h"
#include "runtime/KorvoRunTimeThread.h"
#include "runtime/KorvoRuntimeClock.h"
#include "runtime/KorvoRuntimeFacts.h"
#include "runtime/KorvoRuntimeNetworkPolicy.h"
#include "runtime/KorvoRuntimeSessionClock.h"
#include "runtime/KorvoRuntimeSessionHooks.h"
#include "runtime/KorvoRuntimeComposeEnvironment.h"
#include "runtime/KorvoRuntimeConvoEnvironment.h"
#include "runtime/KorvoRuntimeMessageServices.h"
#include "runtime/KorvoRuntimeUserEnvironment.h"
#include "runtime/KorvoRuntimeUserStatus.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeSocketHost.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"
#include "runtime/KorvoRuntimeSenderDirectory.h"
#include "runtime/KorvoRuntimeReadPositions.h"
#include "runtime/KorvoRuntimeSwitchboardClock.h"
#include "runtime/KorvoRuntimeSwitchboardHost.h"
#include "runtime/KorvoRuntimeSwitchboardSignals.h"
#include "runtime/KorvoRuntimeStatusTexts.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionSettingsCodec.h"
#include "runtime/KorvoRuntimeKoaRegistrationHost.h"
#include "runtime/KorvoRuntimeSettingsFacts.h"
#include "runtime/KorvoRuntimeWiring.h"
#include "runtime/platform/KorvoCriticalMessage.h"
#include "runtime/platform/KorvoDeepLinkHandler.h"
#include "runtime/platform/ProcessSampler.h"
#include "session/KorvoKeyPairFactory.h"
#include "transport/KorvoRotateKeyUploader.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoSocketHostQueries.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTransportFacts.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "settings/RegionMgr.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "runtime/KorvoRuntimeMockSwitchboard.h"
#include "switchboard/mock/KorvoMockService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>
#include <cstdlib>

namespace KorvoCore {

namespace {

// Written by initialize() and the command line on the GUI thread before any
// worker exists; read-only afterwards.
struct RuntimeStatics
{
    bool initialised = false;
    KorvoRuntime::Setup setup;
    int clientTypeCopy = 1;
    QString platformText;
    QString versionText;
    QString userNamePattern;
    KorvoRuntime::KeyExpirations keyExpirations;
    bool analyticsDebugMode = false;
    bool koaTunnelInProgress = false;
    KorvoRuntime::KOARegistrationInfo koa[2];
    QMutex koaMutex;
};

RuntimeStatics &statics()
{
    static RuntimeStatics s;
    return s;
}

KorvoRuntime *g_runtime = nullptr;

[[noreturn]] void endProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

void logStep(const char *what, int step, const char *member, bool present)
{
    qDebug().noquote() << QStringLiteral("RUNTIME %1: %2 %3 %4")
                              .arg(QLatin1String(what))
                              .arg(step)
                              .arg(QLatin1String(member))
                              .arg(present ? QStringLiteral("yes") : QStringLiteral("absent"));
}

const QString kEnterpriseUserNames =
    QStringLiteral("^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$");
const QString kUserNames = QStringLiteral("^[\\p{L}\\p{M}][\\p{L}\\p{N}\\p{M}]{3,14}$");

} // namespace

struct KorvoRuntime::Members
{
    std::unique_ptr<KorvoEventQueue> queue;
    KorvoRuntimeClock clockAnswer;
    KorvoRuntimeFacts facts;
    KorvoCore::KorvoTransportFacts transportAnswer;
    KorvoRuntimeNetworkPolicy policyAnswer;
    KorvoCore::KorvoSessionSettingsCodec sessionAnswer;
    KorvoRuntimeSessionClock sessionClock;
    KorvoRuntimeSessionHooks sessionHooks;
    KorvoRuntimeUserEnvironment userEnvironment;
    KorvoRuntimeConvoEnvironment convoEnvironment;
    KorvoRuntimeMessageServices messageServices;
    KorvoRuntimeComposeEnvironment composeEnvironment;
    KorvoRuntimeStatusTexts statusTexts;
    KorvoRuntimeSocketHost socketHost;
    KorvoRuntimeSettingsFacts settingsAnswer;
    KorvoRuntimeKoaRegistrationHost koaRegistrationHost;
    KorvoRuntimeSwitchboardHost switchboardHost;
    KorvoRuntimeUserStatus userStatus; // started with the task service, stopped before it
    KorvoRuntimeContacts contacts;     // the contact code's host, for the runtime's life
    KorvoRuntimeSenderDirectory senderDirectory;
    QPointer<KorvoClientSettings> preferences; // wired by start, unwired by shutdown
    std::shared_ptr<EnvironmentMgr> environment;
    std::unique_ptr<KorvoNetworkServers> servers; // kept until the process ends
    std::unique_ptr<ProcessSampler> sampler;      // kept until the process ends
    RegionMgr *region = nullptr;                  // released by shutdown
    KorvoDeepLinkHandler *deepLink = nullptr;     // released by shutdown
    KorvoRunTimeThread *thread = nullptr;         // released by shutdown
    std::unique_ptr<KorvoRuntimeDatabaseService> database; // released by shutdown
    std::unique_ptr<KorvoTaskService> taskService;   // released by shutdown
    std::unique_ptr<KorvoRotateKeyUploader> keyUploader; // over the task service
    std::unique_ptr<KorvoKOAVendor> koaVendor;           // beside the task service
    // Declared after the host it asks; released by shutdown.
    std::unique_ptr<KorvoSwitchboardService> switchboard;
    // Runtime mode 0: the mock server and the session it was made with,
    // released by shutdown (the mock first).
    std::unique_ptr<KorvoSession> mockSession;
    std::unique_ptr<KorvoMockService> mock;
    // The message service and its answers; released by shutdown.
    std::unique_ptr<KorvoCore::KorvoRuntimeMessageService> messageService;
};

// ---------------------------------------------------------------------------
// Life cycle

KorvoRuntime *KorvoRuntime::instance()
{
    static KorvoRuntime runtime;
    return &runtime;
}

bool KorvoRuntime::isInitialised()
{
    return statics().initialised;
}

void KorvoRuntime::initialize(const Setup &given)
{
    RuntimeStatics &s = statics();
    if (s.initialised)
        return;
    s.clientTypeCopy = given.clientType;
    s.setup = given;
    const KorvoStartOptions &options = KorvoStartOptions::current();
    if (options.baseUrlOverride && given.environment != 3) {
        s.setup.defaultBaseUrl = options.baseUrl + QStringLiteral("/117/src");
        s.setup.companionUrl = options.baseUrl;
        s.setup.regionalUrls = QStringList{options.baseUrl};
    }
    instance();
    if (given.startServices)
        start();
    s.initialised = true;
}

KorvoRuntime::KorvoRuntime() : m(std::make_unique<Members>())
{
    g_runtime = this;
    RuntimeStatics &s = statics();
    m->queue = std::make_unique<KorvoEventQueue>();
    s.platformText.clear();
    s.versionText.clear();

    const bool production = s.setup.environment == 3;
    s.keyExpirations = production ? (s.setup.clientType != 0 ? KeyExpirations{86400, 604800, 86400}
                                                             : KeyExpirations{3600, 604800, 3600})
                                  : KeyExpirations{3600, 3600, 3600};
    KorvoCore::KorvoKeyPair::setKeyExpirations(s.keyExpirations.fallbackSeconds,
                                               s.keyExpirations.unusedSeconds,
                                               s.keyExpirations.normalSeconds);
    // The session decodes what this device wrote and keeps the clock the
    // runtime runs.
    KorvoCore::KorvoSession::setDeviceIdentifier(getDeviceIdentifier());
    KorvoCore::KorvoSession::setClock(&m->sessionClock);
    KorvoCore::KorvoSession::setHooks(&m->sessionHooks);
    // Users ask the runtime for the e-mail check, the policy's bot and MLS
    // values and the clock.
    KorvoCore::KorvoUser::setEnvironment(&m->userEnvironment);
    // Conversations ask it for the policy's limits, the clock and the mode,
    // and hide the message types the start-up switches leave out.
    m->convoEnvironment.install(s.setup.editsDisabled != 0);
    // Messages ask it for what the services above the model provide.
    m->messageServices.install();
    // Outgoing messages take the sender identity and packet encoding from the
    // signed-in session.
    m->composeEnvironment.install();
    KorvoAppContext::setProfileLoggingEnabled(!production);

    applyStartupOptions();
    if (s.setup.runtimeMode == 0)
        createMockService();

    KorvoSettings *settings = createSettingsStore();
    m->servers = std::make_unique<KorvoNetworkServers>();
    if (KorvoSettings::useOpenGLES(settings)) {
        qInfo() << "Setting OpenGL Angle Mode";
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
    s.analyticsDebugMode = (s.setup.environment == 0 || s.setup.environment == 1)
        && KorvoSettings::developerLogging(settings);
    s.userNamePattern = s.setup.clientType == 2 ? kEnterpriseUserNames : kUserNames;
}

KorvoRuntime::~KorvoRuntime()
{
    if (statics().initialised)
        shutdown();
    m->queue.reset();
    m->environment.reset();
    g_runtime = nullptr;
}

void KorvoRuntime::start()
{
    KorvoRuntime *runtime = instance();
    runtime->createServices();
    runtime->runStartSteps();
}

void KorvoRuntime::runStartSteps()
{
    // The room, typing-indicator and switchboard start steps join the message
    // service's signals; they run once those services exist.
}

void KorvoRuntime::createServices()
{
    createEnvironment();
    logStep("CREATE", 1, "environment manager", true);
    createSwitchboardService();
    logStep("CREATE", 2, "switchboard service", true);
    createTaskService();
    logStep("CREATE", 3, "task service", true);
    m->messageService = std::make_unique<KorvoCore::KorvoRuntimeMessageService>(m->environment.get(),
                                                                           m->switchboard.get());
    logStep("CREATE", 4, "message service", true);
    const char *services[] = {"shredder service", "file transfer service", "directory search service"};
    for (int i = 0; i < 3; ++i)
        logStep("CREATE", i + 5, services[i], false);
    m->database = std::make_unique<KorvoRuntimeDatabaseService>(m->environment);
    logStep("CREATE", 8, "database service", true);
    logStep("CREATE", 9, "guard manager", false);
    m->region = new RegionMgr; // no parent: released by shutdown
    logStep("CREATE", 10, "region manager", true);
    // Steps 11 and 12 (the message-subscriber managers, the metrics and the
    // runtime thread) need the message service.
    logStep("CREATE", 11, "message-subscriber managers", editMgr() != nullptr);
    if (messageService() && statics().setup.runtimeMode != 1)
        startRuntimeThread();
    logStep("CREATE", 13, "KOA vendor", false);
    m->environment->connectServices();
    wireSettings();
    logStep("CREATE", 14, "environment wiring", true);
    clearServerStoreOnFirstStart();
    createDeepLinkHandler();
    logStep("CREATE", 16, "deep-link handler", m->deepLink != nullptr);
    m->sampler = std::make_unique<ProcessSampler>();
    logStep("CREATE", 17, "process sampler", true);
    logStep("CREATE", 18, "notification manager", m->messageService != nullptr);
    // Every service exists now: the switchboard joins the message service.
    KorvoRuntimeSwitchboardSignals::wire(m->switchboard.get(), m->environment.get());
    KorvoRuntimeSwitchboardClock::wire(m->switchboard.get());
    m->switchboard->start(nullptr);
}

void KorvoRuntime::createSwitchboardService()
{
    KorvoSwitchboardOptions options;
    options.mockMode = statics().setup.runtimeMode == 0;
    options.mockPort = KorvoMockService::defaultPort;
    options.host = &m->switchboardHost;
    options.senderDirectory = &m->senderDirectory;
    // Device sync reads and moves the conversations' read positions.
    options.readPositions = &KorvoCore::KorvoRuntimeReadPositions::instance();
    // Without the metric service the latency lines go to the log.
    m->switchboard = std::make_unique<KorvoSwitchboardService>(options);
    KorvoRuntimeContacts::follow(m->switchboard.get());
}

void KorvoRuntime::createMockService()
{
    m->mockSession = KorvoRuntimeMockSwitchboard::makeSession(statics().setup.clientType);
    m->mock = std::make_unique<KorvoMockService>(m->mockSession.get(), QStringLiteral("MockServer"),
                                                 KorvoMockService::defaultPort);
}

void KorvoRuntime::shutdownSwitchboard()
{
    // The destructors end the worker threads and wait for them.
    m->switchboard.reset();
    m->switchboardHost.setAccount(nullptr);
}

void KorvoRuntime::createEnvironment()
{
    m->environment.reset();
    m->environment = std::shared_ptr<EnvironmentMgr>(new EnvironmentMgr,
                                                     [](EnvironmentMgr *e) { e->deleteLater(); });
    KorvoRuntimeWiring::wireEnvironment(m->environment.get(), &m->clockAnswer, &m->facts);
    KorvoRuntimeWiring::wireTransport(m->environment.get(), &m->transportAnswer);
}

void KorvoRuntime::createTaskService()
{
    // Three network managers on the task thread, as the request transport
    // expects of the runtime's service.
    startEndpoints();
    KorvoStatusTexts::setInstalled(&m->statusTexts);
    m->taskService = std::make_unique<KorvoTaskService>(3);
    KorvoRuntimeWiring::wireTaskService(m->environment.get(), m->taskService.get());
    KorvoSocketHostQueries::setInstalled(&m->socketHost);
    // New message key pairs are uploaded through it.
    m->keyUploader = std::make_unique<KorvoRotateKeyUploader>(m->taskService.get());
    KorvoKeyPairFactory::setUploader(m->keyUploader.get());
    m->userStatus.start();
    createKoaVendor();
}

void KorvoRuntime::createKoaVendor()
{
    // The proxied-network vendor reads its registration records from the
    // runtime's server-list store; the policy's stop command reaches it.
    m->koaVendor = std::make_unique<KorvoKOAVendor>(KorvoAppContext::dataDirectory(), m->servers.get());
    QObject::connect(m->environment.get(), &EnvironmentMgr::signalKoaProxyStopRequested, m->koaVendor.get(),
                     &KorvoKOAVendor::stopProxy);
}

void KorvoRuntime::startEndpoints()
{
    // The edition's server, or the one the command line gave, which then
    // stays: the environment may not move it.
    const RuntimeStatics &s = statics();
    KorvoServerEndpoints::setServerBaseUrls(s.setup.defaultBaseUrl, QString());
    if (KorvoStartOptions::current().baseUrlOverride && s.setup.environment != 3) {
        KorvoServerEndpoints::setServerBaseUrl(s.setup.defaultBaseUrl, true);
        KorvoServerEndpoints::setBaseUrlLocked(true);
    }
}

void KorvoRuntime::shutdownTaskService()
{
    if (!m->taskService)
        return;
    m->userStatus.stop();
    KorvoKeyPairFactory::setUploader(nullptr);
    KorvoSocketHostQueries::setInstalled(nullptr);
    m->koaVendor.reset(); // stops a running tunnel
    // The destructor ends the task thread and waits for it.
    m->taskService.reset();
    m->keyUploader.reset();
    KorvoStatusTexts::setInstalled(nullptr);
}

void KorvoRuntime::wireSettings()
{
    m->policyAnswer.setEnvironment(m->environment.get());
    // The preferences are shared with the user interface, which asks for
    // the same object later.
    m->preferences = KorvoClientSettings::instance();
    KorvoRuntimeWiring::SettingsAnswers answers;
    answers.policy = &m->policyAnswer;
    answers.codec = &m->sessionAnswer;
    answers.runtime = &m->settingsAnswer;
    KorvoRuntimeWiring::wireSettings(KorvoSettings::instance(), m->preferences, answers,
                                     m->environment.get());
    if (m->koaVendor && m->preferences)
        QObject::connect(m->preferences.data(), &KorvoClientSettings::signalClearVendorFilesRequested,
                         m->koaVendor.get(), &KorvoKOAVendor::clearVendorFiles);
    if (m->messageService && m->messageService->pipeline())
        m->messageService->pipeline()->followResendSetting(m->preferences);
}

void KorvoRuntime::setPrivateServerListStore(QSettings *store)
{
    if (g_runtime)
        g_runtime->m->settingsAnswer.setServerListStore(store);
}

void KorvoRuntime::clearServerStoreOnFirstStart()
{
    if (!m->servers) {
        qWarning() << "KOA:: Cannot set KOAProxyMgr networkSettings not loaded yet";
        return;
    }
    KorvoSettings *settings = KorvoSettings::instance();
    if (!KorvoSettings::lastSuccessfulUser(settings).isEmpty())
        return;
    m->servers->clear();
    m->servers->sync();
    KorvoSettings::setEnableProxy(settings, false);
}

void KorvoRuntime::createDeepLinkHandler()
{
    const RuntimeStatics &s = statics();
    if (s.setup.deepLinkScheme.isEmpty())
        return;
    m->deepLink = new KorvoDeepLinkHandler(s.setup.deepLinkScheme, s.setup.editionName,
                                           QStringLiteral("System"));
    const KorvoStartOptions &options = KorvoStartOptions::current();
    if (options.deepLinkUrl.isEmpty() && !options.programPath.isEmpty())
        m->deepLink->registerProtocol(options.programPath, options.dataLocationPath);
    else if (!options.deepLinkUrl.isEmpty())
        m->deepLink->setPendingLink(options.deepLinkUrl);
}

void KorvoRuntime::startRuntimeThread()
{
    m->thread = new KorvoRunTimeThread(*m->queue);
    connect(m->thread, &QThread::finished, m->thread, &QObject::deleteLater);
    m->thread->start(QThread::InheritPriority);
    qDebug() << "RUNTIME THREAD: Started";
}

void KorvoRuntime::shutdownInstance()
{
    if (g_runtime)
        g_runtime->shutdown();
}

void KorvoRuntime::shutdown()
{
    RuntimeStatics &s = statics();
    if (s.initialised) {
        logStep("SHUTDOWN", 1, "switchboard service", m->switchboard != nullptr);
        shutdownSwitchboard();
        logStep("SHUTDOWN", 2, "task service", m->taskService != nullptr);
        shutdownTaskService();
        logStep("SHUTDOWN", 3, "message service", m->messageService != nullptr);
        m->messageService.reset();
        const char *services[] = {"metric service", "shredder service", "file transfer service",
                                  "directory search service"};
        for (int i = 0; i < 4; ++i)
            logStep("SHUTDOWN", i + 4, services[i], false);
        logStep("SHUTDOWN", 8, "database service", m->database != nullptr);
        m->database.reset();
        logStep("SHUTDOWN", 9, "mock service", m->mock != nullptr);
        m->mock.reset();
        m->mockSession.reset();
        const char *managers[] = {"guard manager", "secure room manager",
                                  "one-to-one manager", "key verification manager",
                                  "location manager", "typing indicator manager", "edit manager",
                                  "link preview manager", "client metrics manager",
                                  "call control manager"};
        for (int i = 0; i < 10; ++i)
            logStep("SHUTDOWN", i + 10, managers[i], false);
        logStep("SHUTDOWN", 20, "runtime thread", m->thread != nullptr);
        if (m->thread) {
            m->thread->requestStop();
            m->thread->quit();
            m->thread->wait();
            m->thread->deleteLater();
            m->thread = nullptr;
        }
        logStep("SHUTDOWN", 21, "environment manager", m->environment != nullptr);
        KorvoRuntimeWiring::unwireSettings(KorvoSettings::instance(), m->preferences);
        m->policyAnswer.setEnvironment(nullptr);
        KorvoCore::KorvoSession::setClock(nullptr);
        KorvoCore::KorvoSession::setHooks(nullptr);
        KorvoCore::KorvoUser::setEnvironment(nullptr);
        KorvoRuntimeConvoEnvironment::uninstall();
        KorvoRuntimeMessageServices::uninstall();
        KorvoRuntimeComposeEnvironment::uninstall();
        m->environment.reset();
        logStep("SHUTDOWN", 22, "KOA vendor", false);
        logStep("SHUTDOWN", 23, "region manager", m->region != nullptr);
        if (m->region)
            m->region->deleteLater();
        m->region = nullptr;
        logStep("SHUTDOWN", 24, "deep-link handler", m->deepLink != nullptr);
        if (m->deepLink)
            m->deepLink->deleteLater();
        m->deepLink = nullptr;
        logStep("SHUTDOWN", 25, "notification manager", false);
    }
    s.initialised = false;
}

// ---------------------------------------------------------------------------
// Command line

void KorvoRuntime::parseCommandLine(int argc, char **argv, int clientType, const QString &editionName,
                                    const QString &versionText, bool production)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    KorvoCommandLine::Context context;
    context.clientType = clientType;
    context.editionFlags = KorvoStartValues::editionFlags();
    context.environment = production ? 3 : KorvoStartValues::environment();
    context.editionName = editionName;
    context.versionText = versionText;

    // The parser names the program from the application object: make a
    // temporary one that sees only the program path when help or the
    // version is asked for.
    std::unique_ptr<QCoreApplication> temporary;
    int temporaryArgc = 1;
    char *temporaryArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    for (const QString &argument : arguments) {
        if ((KorvoCommandLine::requestsHelp(argument) || KorvoCommandLine::requestsVersion(argument))
            && !QCoreApplication::instance() && temporaryArgv[0]) {
            temporary = std::make_unique<QCoreApplication>(temporaryArgc, temporaryArgv);
            QCoreApplication::setApplicationVersion(versionText);
            break;
        }
    }

    const KorvoCommandLine::Outcome outcome = KorvoCommandLine::parse(arguments, context);
    if (outcome.injectedAfterDeepLink > 0) {
        qWarning().noquote() << "SECURITY: ignoring" << outcome.injectedAfterDeepLink
                             << "argument(s) injected after deep link URL";
    }
    if (!outcome.criticalLine.isEmpty())
        qCritical().noquote() << outcome.criticalLine;
    if (outcome.exit) {
        std::fputs(qPrintable(outcome.standardOutput), stdout);
        std::fputs(qPrintable(outcome.standardError), stderr);
        endProcess(outcome.exitCode);
    }
    KorvoStartOptions::current() = outcome.options;
    KorvoStartValues::setClientType(outcome.clientType);
    KorvoStartValues::setEditionFlags(outcome.editionFlags);
    KorvoStartValues::setEnvironment(outcome.environment);
    KorvoStartValues::setLoggingForced(outcome.options.forceLogging);
    KorvoStartValues::setHeadless(outcome.options.headless);
}

void KorvoRuntime::logOptionStates(int clientType, const QString &editionName,
                                   const QString &versionText, bool production)
{
    qInfo().noquote().nospace() << KorvoCommandLine::optionStatesLine(
        KorvoStartOptions::current(), clientType, editionName, versionText, production);
}

QString KorvoRuntime::dataLocationFromOption()
{
    const KorvoStartOptions &options = KorvoStartOptions::current();
    if (options.dataLocationPath.isEmpty()) {
        qCritical() << "Invalid syntax for -datalocation, missing <dirPath>, ignoring.";
        return QString();
    }
    const QString expanded = KorvoCommandLine::expandEnvironmentReferences(options.dataLocationPath);
    RuntimeStatics &s = statics();
    s.setup.dataDirectory = KorvoCommandLine::dataDirectoryUnder(expanded, s.setup.editionName);
    qInfo().noquote() << QStringLiteral("DATA DIRECTORY: ")
            + (s.setup.environment == 3 ? QStringLiteral("<redacted>") : s.setup.dataDirectory);
    return expanded;
}

void KorvoRuntime::validateDataLocation(const QString &path)
{
    const KorvoCommandLine::LocationProblem problem = KorvoCommandLine::checkDataLocation(path);
    if (problem == KorvoCommandLine::LocationProblem::None)
        return;
    const QString specified = QStringLiteral("-datalocation ") + path;
    if (problem == KorvoCommandLine::LocationProblem::NetworkPath) {
        KorvoCriticalMessage::show(
            QCoreApplication::translate("KorvoRuntime", "Korvo Configuration Error - Invalid Application Data Location"),
            QCoreApplication::translate("KorvoRuntime",
                                        "Application Data Location must be a local directory; network "
                                        "locations are not permitted. Specified:\n\n %1 %2")
                .arg(QStringLiteral("-datalocation"), path));
    } else {
        KorvoCriticalMessage::show(
            QCoreApplication::translate("KorvoRuntime", "Korvo Configuration Error - Can't Access Application Data"),
            QCoreApplication::translate("KorvoRuntime",
                                        "Application Data Location must be an existing writable "
                                        "directory. Specified:\n\n %1 %2")
                .arg(QStringLiteral("-datalocation"), path));
    }
    Q_UNUSED(specified);
    endProcess(-1);
}

bool KorvoRuntime::isNetworkPath(const QString &path)
{
    return KorvoCommandLine::isNetworkPath(path);
}

void KorvoRuntime::applyStartupOptions()
{
    KorvoStartOptions &options = KorvoStartOptions::current();
    RuntimeStatics &s = statics();
    if (options.dataLocation)
        validateDataLocation(dataLocationFromOption());
    if (options.configFileRegistered && options.configFile) {
        if (options.configFilePath.isEmpty()) {
            qCritical() << "Invalid syntax for -configfile, missing <filePath>, ignoring.";
        } else {
            const QString expanded = KorvoCommandLine::expandEnvironmentReferences(options.configFilePath);
            if (!expanded.isEmpty() && !QFileInfo::exists(expanded)) {
                KorvoCriticalMessage::show(
                    QCoreApplication::translate("KorvoRuntime", "Korvo Configuration Error - Can't Access Configuration FIle"),
                    QCoreApplication::translate("KorvoRuntime",
                                                "Korvo Configuration file cannot be found. Specified:\n\n %1 %2")
                        .arg(QStringLiteral("-configfile"), expanded));
                endProcess(-1);
            }
            options.configFilePath = expanded;
            KorvoStartValues::setConfigFile(expanded);
        }
    }
    if (!s.setup.dataDirectory.isEmpty())
        KorvoStartValues::setDataLocation(s.setup.dataDirectory);
    KorvoAppContext::initDataPaths(s.setup.dataDirectory);
    const QString directory = KorvoAppContext::dataDirectory();
    KorvoRuntimeWiring::configureDatabase(options.databaseEncryption, s.setup.environment == 3,
                                          KorvoStartValues::editionFlags() & KorvoStartValues::FlagIntegrationClient,
                                          directory.left(directory.size() - 1));
    if (options.testUser) {
        setDeviceIdentifierUser(options.testUserName);
        KorvoDBAdapter::setDBFileName(KorvoDBAdapter::dbFileName() + QLatin1Char('.')
                                      + options.testUserName);
    }
}

// ---------------------------------------------------------------------------
// Start values

int KorvoRuntime::clientType() { return statics().setup.clientType; }
int KorvoRuntime::clientTypeCopy() { return statics().clientTypeCopy; }
int KorvoRuntime::environment() { return statics().setup.environment; }
int KorvoRuntime::runtimeMode() { return statics().setup.runtimeMode; }
int KorvoRuntime::editsDisabled() { return statics().setup.editsDisabled; }
QString KorvoRuntime::companyName() { return statics().setup.companyName; }
QString KorvoRuntime::editionName() { return statics().setup.editionName; }
QString KorvoRuntime::deepLinkScheme() { return statics().setup.deepLinkScheme; }
QString KorvoRuntime::dataDirectory() { return statics().setup.dataDirectory; }
QString KorvoRuntime::defaultBaseUrl() { return statics().setup.defaultBaseUrl; }
QString KorvoRuntime::companionUrl() { return statics().setup.companionUrl; }
QStringList KorvoRuntime::regionalUrls() { return statics().setup.regionalUrls; }
bool KorvoRuntime::analyticsDebugMode() { return statics().analyticsDebugMode; }
QString KorvoRuntime::userNamePattern() { return statics().userNamePattern; }
KorvoRuntime::KeyExpirations KorvoRuntime::keyExpirations() { return statics().keyExpirations; }
QString KorvoRuntime::platformText() { return statics().platformText; }
void KorvoRuntime::setPlatformText(const QString &text) { statics().platformText = text; }
QString KorvoRuntime::versionText() { return statics().versionText; }
void KorvoRuntime::setVersionText(const QString &text) { statics().versionText = text; }

QString KorvoRuntime::clientTypeName()
{
    static const char *const names[] = {"MESSENGER", "PROFESSIONAL", "ENTERPRISE"};
    const int type = clientType();
    if (!isInitialised() || type < 0 || type > 2)
        return QStringLiteral("UNKNOWN");
    return QString::fromLatin1(names[type]);
}

QString KorvoRuntime::environmentName()
{
    static const char *const names[] = {"ALPHA", "BETA", "GAMMA", "PRODUCTION"};
    const int env = environment();
    if (!isInitialised() || env < 0 || env > 3)
        return QStringLiteral("UNKNOWN");
    return QString::fromLatin1(names[env]);
}

bool KorvoRuntime::isProfessionalClient()
{
    return clientType() != 0 && clientType() != 2;
}

bool KorvoRuntime::isNonMessengerClient()
{
    return clientType() != 0;
}

bool KorvoRuntime::koaTunnelInProgress()
{
    return statics().koaTunnelInProgress;
}

void KorvoRuntime::setKOATunnelInProgress(bool inProgress)
{
    statics().koaTunnelInProgress = inProgress;
    qInfo() << "KOA:: setTunnelInProgress called: " << inProgress;
}

void KorvoRuntime::setKOARegistrationInfo(const QJsonObject &info, bool secondary)
{
    RuntimeStatics &s = statics();
    QMutexLocker lock(&s.koaMutex);
    KOARegistrationInfo &record = s.koa[secondary ? 1 : 0];
    record.ip = info.value(QLatin1String("ip")).toString();
    record.port = info.value(QLatin1String("port")).toInt();
    record.expiryTime = info.value(QLatin1String("expiryTime")).toInt();
    record.maxUsageTime = info.value(QLatin1String("maxUsageTime")).toInt();
    record.cloudToken = info.value(QLatin1String("cloudToken")).toString();
    if (KorvoNetworkServers *servers = networkServers())
        record.regions = servers->value(QStringLiteral("envKOARegions")).toString();
}

KorvoRuntime::KOARegistrationInfo KorvoRuntime::koaRegistrationInfo(bool secondary)
{
    QMutexLocker lock(&statics().koaMutex);
    return statics().koa[secondary ? 1 : 0];
}

void KorvoRuntime::setEnvironmentSession(EnvironmentAccount *account)
{
    if (std::shared_ptr<EnvironmentMgr> environment = environmentMgr())
        environment->setSession(account);
}

// ---------------------------------------------------------------------------
// Members that exist today

KorvoKOAVendor *KorvoRuntime::koaVendor()
{
    return g_runtime ? g_runtime->m->koaVendor.get() : nullptr;
}

KoaRegistrationHost *KorvoRuntime::koaRegistrationHost()
{
    return g_runtime ? &g_runtime->m->koaRegistrationHost : nullptr;
}

KorvoNotificationMgr *KorvoRuntime::notificationMgr()
{
    return g_runtime && g_runtime->m->messageService ? g_runtime->m->messageService->notifications() : nullptr;
}

KorvoEditMgr *KorvoRuntime::editMgr()
{
    KorvoRuntimeMessagePipeline *pipeline = g_runtime && g_runtime->m->messageService
            ? g_runtime->m->messageService->pipeline() : nullptr;
    return pipeline ? pipeline->editMgr() : nullptr;
}

KorvoOneToOneMgr *KorvoRuntime::oneToOneMgr()
{
    KorvoRuntimeMessagePipeline *pipeline = g_runtime && g_runtime->m->messageService
            ? g_runtime->m->messageService->pipeline() : nullptr;
    return pipeline ? pipeline->oneToOneMgr() : nullptr;
}

KorvoMessageService *KorvoRuntime::messageService()
{
    return g_runtime && g_runtime->m->messageService ? g_runtime->m->messageService->service() : nullptr;
}

KorvoSwitchboardService *KorvoRuntime::switchboardService()
{
    return g_runtime ? g_runtime->m->switchboard.get() : nullptr;
}

KorvoMockService *KorvoRuntime::mockService()
{
    return g_runtime ? g_runtime->m->mock.get() : nullptr;
}

KorvoSwitchboardHost *KorvoRuntime::switchboardHost()
{
    return g_runtime ? &g_runtime->m->switchboardHost : nullptr;
}

KorvoTaskService *KorvoRuntime::taskService()
{
    return g_runtime ? g_runtime->m->taskService.get() : nullptr;
}

RegionMgr *KorvoRuntime::regionMgr() { return g_runtime ? g_runtime->m->region : nullptr; }
KorvoDeepLinkHandler *KorvoRuntime::deepLinkHandler() { return g_runtime ? g_runtime->m->deepLink : nullptr; }
KorvoRunTimeThread *KorvoRuntime::runtimeThread() { return g_runtime ? g_runtime->m->thread : nullptr; }
KorvoNetworkServers *KorvoRuntime::networkServers() { return g_runtime ? g_runtime->m->servers.get() : nullptr; }
bool KorvoRuntime::hasProcessSampler() { return g_runtime && g_runtime->m->sampler; }

std::shared_ptr<EnvironmentMgr> KorvoRuntime::environmentMgr()
{
    return g_runtime ? g_runtime->m->environment : nullptr;
}

bool KorvoRuntime::connectAppClock(KorvoAppClockWorker *worker)
{
    if (!g_runtime || !g_runtime->m->database)
        return false;
    g_runtime->m->database->connectAppClock(worker);
    KorvoRuntimeWiring::wireAppClock(worker, g_runtime->m->environment.get());
    return true;
}

bool KorvoRuntime::enqueueEvent(const KorvoEvent &event, bool priority)
{
    if (!g_runtime || !g_runtime->m->queue)
        return false;
    return g_runtime->m->queue->enqueue(event, priority);
}

QJsonObject KorvoRuntime::processMetrics()
{
    if (!g_runtime || !g_runtime->m->sampler)
        return QJsonObject();
    ProcessSampler &sampler = *g_runtime->m->sampler;
    QJsonObject metrics;
    metrics.insert(QStringLiteral("memory"), sampler.memoryUsage());
    metrics.insert(QStringLiteral("peakMemory"), sampler.peakMemory());
    metrics.insert(QStringLiteral("cpu"), sampler.cpuUsage());
    metrics.insert(QStringLiteral("peakCpu"), sampler.peakCpu());
    return metrics;
}

void KorvoRuntime::resetProcessPeaks()
{
    if (g_runtime && g_runtime->m->sampler)
        g_runtime->m->sampler->resetPeaks();
}

} // namespace KorvoCore
