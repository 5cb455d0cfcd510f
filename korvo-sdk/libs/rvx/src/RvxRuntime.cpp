#include "RvxRuntime.h"

#include "RvxAvPacket.h"
#include "RvxConnection.h"
#include "RvxHub.h"
#include "RvxNode.h"
#include "RvxScene.h"
#include "RvxPort.h"
#include "RvxStandInState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cctype>
#include <cstring>

Q_LOGGING_CATEGORY(lcRvx, "rvx")

namespace {

thread_local int32_t t_lastError = RVXErrorNone;

bool isHexKey(const char *text)
{
    if (!text || std::strlen(text) != 8)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool equals(const char *text, const char *expected)
{
    return text && std::strcmp(text, expected) == 0;
}

} // namespace

RvxRuntime &RvxRuntime::instance()
{
    static auto *runtime = new RvxRuntime();
    return *runtime;
}

int32_t RvxRuntime::answer(int32_t code)
{
    t_lastError = code;
    return code;
}

int32_t RvxRuntime::lastError()
{
    return t_lastError;
}

int32_t RvxRuntime::initialize(const RVXInitParams *params)
{
    if (!params || params->version != 3 || !isHexKey(params->buildKey) || !params->argv
        || (params->argc != 3 && params->argc != 5)) {
        qCWarning(lcRvx) << "RVXInitialize: malformed initialisation record";
        return answer(RVXErrorInvalidArgument);
    }
    for (int i = 0; i < params->argc; ++i) {
        if (!params->argv[i])
            return answer(RVXErrorInvalidArgument);
    }
    if (!equals(params->argv[1], "--userId")
        || (params->argc == 5 && (!equals(params->argv[3], "--log-file-append") || !*params->argv[4]))) {
        qCWarning(lcRvx) << "RVXInitialize: unexpected arguments";
        return answer(RVXErrorInvalidArgument);
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_initialized)
            return answer(RVXErrorNone);
        m_arguments.assign(params->argv, params->argv + params->argc);
        m_logPath = params->argc == 5 ? params->argv[4] : std::string();
        m_initialized = true;
    }
    startQtThread();
    log(QStringLiteral("RVXInitialize: library started"));
    return answer(RVXErrorNone);
}

int32_t RvxRuntime::shutdown()
{
    if (!isInitialized())
        return requireStarted("RVXShutdown");
    log(QStringLiteral("RVXShutdown: library stopped"));
    RvxStandInState::instance().shutdown();
    RvxHub::instance().shutdown();
    RvxScene::shutdown();
    RvxNodeRegistry::instance().clear();
    RvxConnection::shutdown();
    RvxPort::shutdown();
    RvxAvPacket::shutdown();
    stopQtThread();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_initialized = false;
    m_arguments.clear();
    m_options.clear();
    return answer(RVXErrorNone);
}

bool RvxRuntime::isInitialized() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_initialized;
}

int32_t RvxRuntime::requireStarted(const char *function)
{
    if (isInitialized())
        return RVXErrorNone;
    qCWarning(lcRvx) << function << "called while the library is not initialised";
    return answer(RVXErrorNotInitialized);
}

void RvxRuntime::setOption(const std::string &name, const char *value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_options[name] = value ? value : "";
}

bool RvxRuntime::removeOption(const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_options.erase(name) > 0;
}

std::map<std::string, std::string> RvxRuntime::options() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_options;
}

std::vector<std::string> RvxRuntime::arguments() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_arguments;
}

std::string RvxRuntime::userId() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_arguments.size() > 2 ? m_arguments[2] : std::string();
}

void RvxRuntime::setLogging(bool enabled)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_logging = enabled;
}

bool RvxRuntime::isLogging() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logging;
}

void RvxRuntime::log(const QString &line)
{
    qCDebug(lcRvx).noquote() << line;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_logging || m_logPath.empty())
        return;
    QFile file(QString::fromStdString(m_logPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    const QString stamped = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                            + line + QLatin1Char('\n');
    file.write(stamped.toUtf8());
}

QObject *RvxRuntime::qtContext() const
{
    return m_context;
}

void RvxRuntime::runOnQtThread(const std::function<void()> &work)
{
    QObject *context = m_context;
    if (!context || QThread::currentThread() == m_thread) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

void RvxRuntime::startQtThread()
{
    // The internal thread needs an application object for Qt Multimedia;
    // a host without one (a plain C program) gets none, and device access
    // then runs on whatever the platform allows.
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("RVXQt"));
    m_context = new QObject();
    m_context->moveToThread(m_thread);
    m_thread->start();
}

void RvxRuntime::stopQtThread()
{
    if (!m_thread)
        return;
    // Deleted on its own thread where that thread runs events; a host
    // without an application object gets posted events dropped unrun, so
    // whatever is left is deleted here once the thread has finished.
    QPointer<QObject> context = m_context;
    QMetaObject::invokeMethod(context, [context] { delete context.data(); },
                              Qt::BlockingQueuedConnection);
    m_context = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete context.data();
    delete m_thread;
    m_thread = nullptr;
}

RvxProperties::RvxProperties(const RVXProperty *list)
{
    for (const RVXProperty *p = list; p && p->name; ++p)
        m_pairs.emplace_back(p->name, p->value);
}

bool RvxProperties::has(const char *name) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == name)
            return true;
    }
    return false;
}

int64_t RvxProperties::number(const char *name, int64_t fallback) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == name)
            return pair.second;
    }
    return fallback;
}

std::string RvxProperties::text(const char *name) const
{
    const char *value = static_cast<const char *>(pointer(name));
    return value ? std::string(value) : std::string();
}

void *RvxProperties::pointer(const char *name) const
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(number(name, 0)));
}
