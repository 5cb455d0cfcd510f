#include "telemetry/KorvoLogger.h"

#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "process/KorvoSystemFacts.h"
#include "settings/KorvoSettings.h"
#include "telemetry/KorvoDebuggerOutput.h"
#include "telemetry/PendingLogLine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The process-wide logging state. The mutex guards the held lines, the
// thread and logger pointers, the file name and the start and stop
// sequences; it is recursive because building the logger logs. (A standard
// mutex, so that race checkers see it.)
//
// `target` is the logger object that the handler posts to without a lock.
// A poster first counts itself in `dispatching`, then reads `target`;
// stopLogging first clears `target`, then waits for `dispatching` to drop to
// zero. Both sides use sequentially consistent operations, so either the
// poster sees no target, or the stopper waits for its post to complete: no
// line is ever posted to an object that is being deleted.
struct LoggingState
{
    std::recursive_timed_mutex mutex;
    std::atomic<bool> enabled{false};
    std::atomic<bool> forced{false};
    std::atomic<int> level{1};
    std::atomic<KorvoLogger *> target{nullptr};
    std::atomic<int> dispatching{0};
    std::atomic<QThread *> loggerThread{nullptr};
    std::atomic<QtMessageHandler> echo{nullptr};
    std::vector<PendingLogLine> pending;
    qint64 droppedLines = 0;
    bool stopping = false;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<KorvoLogger> logger;
    QString currentLogFile;
};

LoggingState &state()
{
    // Never destroyed: messages still arrive while static objects are torn
    // down at exit.
    static LoggingState *const s = new LoggingState;
    return *s;
}

bool passesFilter(QtMsgType type)
{
    if (!state().enabled.load())
        return false;
    return type != QtDebugMsg || !(KorvoLog::production() || KorvoLog::emulateProduction());
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

void post(KorvoLogger *target, QtMsgType type, const QString &msg, const QString &file, int line,
          const QString &function, const QDateTime &time)
{
    QMetaObject::invokeMethod(
        target,
        [target, type, msg, file, line, function, time] {
            target->slotLogger(type, msg, file, line, function, time);
        },
        Qt::QueuedConnection);
}

// Writes the held lines that still pass the filter, oldest first with their
// own times, then the count of those that did not fit. Under the mutex.
void flushPending(KorvoLogger *target)
{
    LoggingState &s = state();
    for (const PendingLogLine &held : s.pending) {
        // Emulated production is read from the settings only when the
        // logger is built: debug lines held before then are dropped now.
        if (!passesFilter(held.type))
            continue;
        post(target, held.type, held.msg, held.file, held.line, held.function, held.time);
    }
    s.pending.clear();
    if (s.droppedLines > 0) {
        post(target, QtWarningMsg,
             QStringLiteral("LOGGING SUBSYSTEM: %1 lines dropped before logging started").arg(s.droppedLines),
             QString(), 0, QString(), QDateTime::currentDateTime());
        s.droppedLines = 0;
    }
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LoggingState &s = state();
    if (int(s.pending.size()) >= KorvoLogger::kMaxPendingLines) {
        ++s.droppedLines;
        return;
    }
    PendingLogLine line;
    line.type = type;
    line.file = QString::fromUtf8(context.file);
    line.line = context.line;
    line.function = QString::fromUtf8(context.function);
    line.msg = msg;
    line.time = QDateTime::currentDateTime();
    s.pending.push_back(std::move(line));
}

// The path of the locked handler: hold the line, or, once the logger thread
// runs, write the held lines and this one and let later lines go straight
// to the logger.
void holdOrDispatch(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LoggingState &s = state();
    // The logger thread never waits for the mutex: stopLogging holds it
    // while waiting for that thread.
    if (QThread::currentThread() == s.loggerThread.load())
        return;
    std::lock_guard<std::recursive_timed_mutex> lock(s.mutex);
    if (!passesFilter(type))
        return;
    if (s.thread && s.thread->isRunning() && s.logger) {
        flushPending(s.logger.get());
        post(s.logger.get(), type, msg, QString::fromUtf8(context.file), context.line,
             QString::fromUtf8(context.function), QDateTime::currentDateTime());
        if (!s.stopping)
            s.target.store(s.logger.get());
        return;
    }
    hold(type, context, msg);
}

// A fatal message ends the process when the handler returns, so its line is
// written here, on the calling thread, and flushed.
void writeFatal(const QMessageLogContext &context, const QString &msg)
{
    LoggingState &s = state();
    if (!passesFilter(QtFatalMsg))
        return;
    // Bounded wait: the thread that stops logging holds the mutex while it
    // waits for the logger thread, which may be the one failing here.
    QString path;
    if (s.mutex.try_lock_for(std::chrono::seconds(1))) {
        path = s.currentLogFile;
        s.mutex.unlock();
    }
    const QString line = KorvoLogger::formatLine(s.level.load(), QtFatalMsg, msg,
                                                 QString::fromUtf8(context.file), context.line,
                                                 QString::fromUtf8(context.function),
                                                 QDateTime::currentDateTime());
    KorvoDebuggerOutput::write(line);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile)) {
        file.write(line.toLocal8Bit());
        file.flush();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The facade's steps

void KorvoLogger::forceLoggingFromCommandLine()
{
    const bool forced = KorvoStartValues::loggingForced();
    if (forced)
        qInfo() << "LOGGING SUBSYSTEM: forcing logging enabled from command line.";
    state().forced.store(forced);
}

void KorvoLogger::setProduction(bool production)
{
    KorvoLog::setProduction(production);
}

void KorvoLogger::installHandler(bool echo)
{
    LoggingState &s = state();
    s.level.store(1);
    s.enabled.store(true);
    const QtMessageHandler previous = qInstallMessageHandler(&KorvoLogger::messageHandler);
    s.echo.store(echo && previous != &KorvoLogger::messageHandler ? previous : nullptr);
}

// ---------------------------------------------------------------------------
// The handler

void KorvoLogger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LoggingState &s = state();
    if (const QtMessageHandler echo = s.echo.load(std::memory_order_relaxed); echo && type != QtFatalMsg)
        echo(type, context, msg);
    if (type == QtFatalMsg) {
        writeFatal(context, msg);
        if (const QtMessageHandler echo = s.echo.load(std::memory_order_relaxed))
            echo(type, context, msg);
        return;
    }
    s.dispatching.fetch_add(1);
    if (KorvoLogger *target = s.target.load()) {
        if (passesFilter(type)) {
            post(target, type, msg, QString::fromUtf8(context.file), context.line,
                 QString::fromUtf8(context.function), QDateTime::currentDateTime());
        }
        s.dispatching.fetch_sub(1);
        return;
    }
    s.dispatching.fetch_sub(1);
    holdOrDispatch(type, context, msg);
}

// ---------------------------------------------------------------------------
// Start and stop

void KorvoLogger::startLogging()
{
    LoggingState &s = state();
    std::lock_guard<std::recursive_timed_mutex> lock(s.mutex);
    if (s.thread)
        return;
    qRegisterMetaType<QtMsgType>("QtMsgType");
    s.enabled.store(true);
    s.thread = std::make_unique<QThread>();
    s.thread->setObjectName(QStringLiteral("KorvoLoggerThread"));
    s.logger.reset(new KorvoLogger); // moved to its thread at once; deleted by stopLogging
    s.logger->moveToThread(s.thread.get());
    s.loggerThread.store(s.thread.get());
    s.thread->start(QThread::InheritPriority);
    qInfo().noquote().nospace() << "LOGGING SUBSYSTEM: Started { enabled = " << boolText(s.enabled.load())
                                << ", logging level = " << s.level.load()
                                << ", production = " << boolText(KorvoLog::production()) << " }";
}

void KorvoLogger::stopLogging()
{
    LoggingState &s = state();
    qInfo() << "LOGGING SUBSYSTEM: stopping";
    QThread::yieldCurrentThread();
    std::lock_guard<std::recursive_timed_mutex> lock(s.mutex);
    if (s.thread) {
        // Withdraw the target, then wait until no thread is still posting
        // to it: from here on every line takes the locked path.
        s.stopping = true;
        s.target.store(nullptr);
        while (s.dispatching.load() > 0)
            QThread::yieldCurrentThread();
        qInfo() << "LOGGING SUBSYSTEM: stopped";
        // Queued behind every line already posted: the thread writes them
        // all, then leaves its event loop.
        QMetaObject::invokeMethod(
            s.logger.get(), [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
        s.thread->wait();
        s.loggerThread.store(nullptr);
        s.logger.reset();
        s.thread.reset();
        s.stopping = false;
    }
    s.logger.reset();
    s.enabled.store(false);
    s.pending.clear();
    s.droppedLines = 0;
}

void KorvoLogger::discardPendingLines()
{
    LoggingState &s = state();
    std::lock_guard<std::recursive_timed_mutex> lock(s.mutex);
    s.pending.clear();
    s.droppedLines = 0;
    s.enabled.store(false);
}

// ---------------------------------------------------------------------------
// Switches

void KorvoLogger::setEmulateProduction(bool emulate)
{
    KorvoLog::setEmulateProduction(emulate);
}

void KorvoLogger::setExtendedLogging(bool extended)
{
    KorvoLog::setExtendedLogging(extended);
}

bool KorvoLogger::redactUserData() { return KorvoLog::redactUserData(); }
bool KorvoLogger::extendedLogging() { return KorvoLog::extendedLogging(); }
bool KorvoLogger::enabled() { return state().enabled.load(); }
bool KorvoLogger::forced() { return state().forced.load(); }
int KorvoLogger::level() { return state().level.load(); }
void KorvoLogger::setLevel(int level) { state().level.store(level); }

int KorvoLogger::pendingLineCount()
{
    std::lock_guard<std::recursive_timed_mutex> lock(state().mutex);
    return int(state().pending.size());
}

bool KorvoLogger::running()
{
    std::lock_guard<std::recursive_timed_mutex> lock(state().mutex);
    return state().thread != nullptr;
}

QString KorvoLogger::logsDirectory()
{
    return KorvoAppContext::dataPath(QStringLiteral("logs"));
}

QString KorvoLogger::currentLogFile()
{
    std::lock_guard<std::recursive_timed_mutex> lock(state().mutex);
    return state().currentLogFile;
}

// ---------------------------------------------------------------------------
// System information

QString KorvoLogger::systemInformationText()
{
    const KorvoSystemFacts facts = KorvoSystemFacts::collect();
    QString text = QStringLiteral("System Information :\n");
    text += QStringLiteral("\tOS : ") + facts.productName + QLatin1Char('\n');
    text += QStringLiteral("\tDevice : ") + facts.architecture + QLatin1Char('\n');
    if (!facts.applicationPath.isEmpty())
        text += QStringLiteral("\tPath : ") + facts.applicationPath + QLatin1Char('\n');
    if (facts.memoryValid)
        text += QStringLiteral("\tMemory : %1 used / %2 total\n")
                    .arg(KorvoSystemFacts::humanReadableSize(facts.memoryUsed),
                         KorvoSystemFacts::humanReadableSize(facts.memoryTotal));
    else
        text += QStringLiteral("\tMemory : Error reading memory info\n");
    if (facts.storageValid)
        text += QStringLiteral("\tStorage : %1 used / %2 total\n")
                    .arg(KorvoSystemFacts::humanReadableSize(facts.storageUsed),
                         KorvoSystemFacts::humanReadableSize(facts.storageTotal));
    else
        text += QStringLiteral("\tStorage : Error reading storage info\n");
    text += QStringLiteral("\tLast Boot Time : %1\n")
                .arg(KorvoSystemFacts::friendlyDateText(KorvoSystemFacts::bootTime()));
    return text;
}

void KorvoLogger::systemInformation()
{
    const int environment = KorvoStartValues::environment();
    if (environment != KorvoStartValues::Alpha && environment != KorvoStartValues::Beta)
        return;
    qInfo().noquote().nospace() << systemInformationText();
}

// ---------------------------------------------------------------------------
// Lines

QString KorvoLogger::levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
    case QtInfoMsg: return QStringLiteral("Info");
    }
    return QStringLiteral("Unknown");
}

QString KorvoLogger::formatLine(int level, QtMsgType type, const QString &msg, const QString &file,
                                int line, const QString &function, const QDateTime &time)
{
    const QString when = time.isValid()
        ? QLocale::c().toString(time, QStringLiteral("ddd MMM d hh:mm:ss.zzz"))
        : QStringLiteral("Warning, datetime is NOT set");
    if (level == 1)
        return QStringLiteral("%1 %2: %3\n").arg(when, levelName(type), msg);
    return QStringLiteral("%1 %2: %3 (%4:%5, %6)\n")
        .arg(when, levelName(type), msg, file, QString::number(line), function);
}

// ---------------------------------------------------------------------------
// The logger object

KorvoLogger::KorvoLogger() : m_file(this)
{
    const QString directory = logsDirectory();
    const QDir logs(directory);
    if (logs.exists())
        removeOldLogs(directory);
    else
        QDir(KorvoAppContext::dataDirectory()).mkdir(QStringLiteral("logs"), kOwnerOnlyDir);

    const QDateTime now = QDateTime::currentDateTime();
    const QString name = QStringLiteral("%1/%2_%3.txt")
                             .arg(QFileInfo(directory).absoluteFilePath(),
                                  now.date().toString(QStringLiteral("yyyy-MM-dd")),
                                  now.time().toString(QStringLiteral("hh-mm-ss")));
    {
        std::lock_guard<std::recursive_timed_mutex> lock(state().mutex);
        state().currentLogFile = name;
    }
    m_file.setFileName(name);
    readSettings();
    qInfo().noquote() << "LOGGING SUBSYSTEM: Initialization, logging enabled =" << boolText(enabled());
    qDebug().noquote() << "LOGGING SUBSYSTEM: Initialization, logFile =" << KorvoLog::userData(name);
}

KorvoLogger::~KorvoLogger() = default;

void KorvoLogger::removeOldLogs(const QString &directory)
{
    const QDateTime limit = QDateTime::currentDateTime().addDays(-kKeepDays);
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || info.isSymLink())
            continue;
        if (!info.fileName().endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
            continue;
        if (info.lastModified() >= limit)
            continue;
        if (!QFile::remove(info.absoluteFilePath()))
            qDebug().noquote().nospace() << "LOG FILE CLEANUP: Failed removing file: "
                                         << KorvoLog::userData(info.absoluteFilePath());
    }
}

void KorvoLogger::readSettings()
{
    KorvoSettings *settings = KorvoSettings::instance();
    if (!settings) {
        qWarning() << "LOGGING SUBSYSTEM: settings unavailable, using logging defaults";
        return;
    }
    if (!forced())
        state().enabled.store(KorvoSettings::loggingEnabled(settings));
    KorvoLog::setEmulateProduction(KorvoSettings::loggingEmulateProd(settings));
}

bool KorvoLogger::openFile()
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile);
}

void KorvoLogger::slotLogger(QtMsgType type, const QString &msg, const QString &infile, int inlineno,
                             const QString &infunction, const QDateTime &dt)
{
    const QString line = formatLine(level(), type, msg, infile, inlineno, infunction, dt);
    KorvoDebuggerOutput::write(line);
    if (m_file.isOpen() && !QFile::exists(m_file.fileName()))
        m_file.close();
    if (!m_file.isOpen())
        openFile();
    if (m_file.isOpen()) {
        m_file.write(line.toLocal8Bit());
        m_file.flush();
    } else {
        KorvoDebuggerOutput::write(QStringLiteral("Error:  File failed to open... %1\n").arg(m_file.fileName()));
    }
}
