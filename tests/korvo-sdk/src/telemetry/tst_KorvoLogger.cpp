#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoLoggerWiring.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"
#include "support/LoggerTestEnv.h"
#include "telemetry/KorvoLogger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QRegularExpression kLinePattern(
    QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                   "\\d{1,2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} (Debug|Info|Warning|Critical|Fatal): (.*)$"));

void emitMessage(QtMsgType type, const QString &text)
{
    switch (type) {
    case QtDebugMsg: qDebug().noquote() << text; break;
    case QtInfoMsg: qInfo().noquote() << text; break;
    case QtWarningMsg: qWarning().noquote() << text; break;
    case QtCriticalMsg: qCritical().noquote() << text; break;
    default: break;
    }
}

int indexOfLine(const QStringList &lines, const QString &text)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}

QDateTime lineTime(const QString &line)
{
    // "ddd MMM d hh:mm:ss.zzz" carries no year: read it in the current one.
    const QRegularExpressionMatch match = kLinePattern.match(line);
    if (!match.hasMatch())
        return {};
    const QString text = line.section(QLatin1Char(' '), 0, 3);
    const QDateTime parsed = QLocale::c().toDateTime(
        text + QLatin1Char(' ') + QString::number(QDate::currentDate().year()),
        QStringLiteral("ddd MMM d hh:mm:ss.zzz yyyy"));
    return parsed;
}

// Waits until the first half of a second, so two steps fall into one.
void waitForFreshSecond()
{
    while (QTime::currentTime().msec() > 300)
        QThread::msleep(20);
}

// A thread that logs `count` numbered lines tagged with its index.
std::unique_ptr<QThread> numberedLines(int thread, int count, const char *tag)
{
    const QString prefix = QStringLiteral("%1 t%2 n").arg(QLatin1String(tag)).arg(thread);
    return std::unique_ptr<QThread>(QThread::create([prefix, count] {
        for (int i = 0; i < count; ++i)
            qInfo().noquote() << prefix + QString::number(i);
    }));
}

// The numbers of the lines of `prefix` in file order; -1 marks a line whose
// shape is broken.
QList<int> numbersOf(const QStringList &lines, const QString &prefix)
{
    QList<int> numbers;
    for (const QString &line : lines) {
        const int at = line.indexOf(prefix);
        if (at < 0)
            continue;
        bool ok = false;
        const int n = line.mid(at + prefix.size()).toInt(&ok);
        numbers << (ok && kLinePattern.match(line).hasMatch() ? n : -1);
    }
    return numbers;
}

bool strictlyRising(const QList<int> &numbers)
{
    for (int i = 0; i < numbers.size(); ++i) {
        if (numbers.at(i) < 0 || (i > 0 && numbers.at(i) <= numbers.at(i - 1)))
            return false;
    }
    return true;
}

} // namespace

class tst_KorvoLogger : public QObject
{
    Q_OBJECT
private slots:
    void formatLine_data();
    void formatLine();
    void filter_data();
    void filter();
    void heldLinesPrecedeStartInEachThreadsOrder();
    void loggingOffAtStartUpHoldsNothing();
    void linesInFileMatchTheFormat();
    void twoStartsInOneSecondShareAFile();
    void deletedFileIsRecreated();
    void unwritableLogsLosesLinesOnly();
    void oldLogsAreRemoved();
    void folderAndFilesAreOwnerOnly();
    void forcedLoggingIgnoresTheSetting();
    void settingsWithoutStoreKeepDefaults();
    void heldLinesAreBounded();
    void manyThreadsKeepTheirOrder();
    void switchingWhileThreadsLog();
    void fatalLineReachesTheFile();
    void emulationSwitchesRedaction();
    void systemInformationOnlyInAlphaAndBeta_data();
    void systemInformationOnlyInAlphaAndBeta();
};

void tst_KorvoLogger::formatLine_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    const QDateTime t(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
    QTest::newRow("debug") << 1 << int(QtDebugMsg) << t << "Thu Mar 5 07:08:09.012 Debug: text %1\n";
    QTest::newRow("info") << 1 << int(QtInfoMsg) << t << "Thu Mar 5 07:08:09.012 Info: text %1\n";
    QTest::newRow("warning") << 1 << int(QtWarningMsg) << t << "Thu Mar 5 07:08:09.012 Warning: text %1\n";
    QTest::newRow("critical") << 1 << int(QtCriticalMsg) << t << "Thu Mar 5 07:08:09.012 Critical: text %1\n";
    QTest::newRow("fatal") << 1 << int(QtFatalMsg) << t << "Thu Mar 5 07:08:09.012 Fatal: text %1\n";
    QTest::newRow("unknown type") << 1 << 9 << t << "Thu Mar 5 07:08:09.012 Unknown: text %1\n";
    QTest::newRow("invalid time") << 1 << int(QtInfoMsg) << QDateTime()
                                  << "Warning, datetime is NOT set Info: text %1\n";
    QTest::newRow("detailed level")
        << 2 << int(QtWarningMsg) << QDateTime(QDate(2026, 12, 25), QTime(23, 59, 58, 999))
        << "Fri Dec 25 23:59:58.999 Warning: text %1 (src/a.cpp:42, void f())\n";
}

void tst_KorvoLogger::formatLine()
{
    QFETCH(int, level);
    QFETCH(int, type);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    QCOMPARE(KorvoLogger::formatLine(level, QtMsgType(type), QStringLiteral("text %1"),
                                     QStringLiteral("src/a.cpp"), 42, QStringLiteral("void f()"), time),
             expected);
}

void tst_KorvoLogger::filter_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("emulated");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("written");
    const QList<QPair<QtMsgType, QString>> types = {{QtDebugMsg, "debug"},
                                                    {QtInfoMsg, "info"},
                                                    {QtWarningMsg, "warning"},
                                                    {QtCriticalMsg, "critical"}};
    for (const auto &type : types) {
        for (int bits = 0; bits < 8; ++bits) {
            const bool production = bits & 1;
            const bool emulated = bits & 2;
            const bool enabled = bits & 4;
            const bool written = enabled && (type.first != QtDebugMsg || !(production || emulated));
            QTest::newRow(qPrintable(QStringLiteral("%1 prod=%2 emul=%3 on=%4")
                                         .arg(type.second)
                                         .arg(production)
                                         .arg(emulated)
                                         .arg(enabled)))
                << int(type.first) << production << emulated << enabled << written;
        }
    }
}

void tst_KorvoLogger::filter()
{
    QFETCH(int, type);
    QFETCH(bool, production);
    QFETCH(bool, emulated);
    QFETCH(bool, enabled);
    QFETCH(bool, written);
    LoggerTestEnv env;
    KorvoLogger::setProduction(production);
    KorvoSettings::setLoggingEmulateProd(env.settings(), emulated);
    KorvoLog::setEmulateProduction(emulated);
    if (!enabled) {
        KorvoSettings::setLoggingEnabled(env.settings(), false);
        KorvoLogger::discardPendingLines();
    }
    emitMessage(QtMsgType(type), QStringLiteral("marker held"));
    QCOMPARE(KorvoLogger::pendingLineCount(), written ? 1 : 0);
    KorvoLogger::startLogging();
    QCOMPARE(KorvoLogger::enabled(), enabled);
    emitMessage(QtMsgType(type), QStringLiteral("marker live"));
    KorvoLogger::stopLogging();
    const QStringList lines = env.allLines();
    QCOMPARE(indexOfLine(lines, QStringLiteral("marker held")) >= 0, written);
    QCOMPARE(indexOfLine(lines, QStringLiteral("marker live")) >= 0, written);
    // The start line is an info line: always there while logging is on.
    QCOMPARE(indexOfLine(lines, QStringLiteral("LOGGING SUBSYSTEM: Started")) >= 0, enabled);
}

void tst_KorvoLogger::heldLinesPrecedeStartInEachThreadsOrder()
{
    LoggerTestEnv env;
    qInstallMessageHandler(nullptr);
    KorvoLoggerWiring::installHandler(false);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(numberedLines(t, 50, "early"));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    QThread::msleep(1100);
    KorvoLoggerWiring::startOrDiscard();
    KorvoLoggerWiring::stop();

    const QStringList files = env.logFiles();
    QCOMPARE(files.size(), 1);
    const QStringList lines = LoggerTestEnv::lines(files.first());
    const int started = indexOfLine(lines, QStringLiteral("LOGGING SUBSYSTEM: Started"));
    QVERIFY(started > 0);
    const QDateTime startedAt = lineTime(lines.at(started));
    QVERIFY(startedAt.isValid());
    for (int t = 0; t < 4; ++t) {
        const QString prefix = QStringLiteral("early t%1 n").arg(t);
        QCOMPARE(numbersOf(lines.mid(0, started), prefix).size(), 50);
        QVERIFY(strictlyRising(numbersOf(lines, prefix)));
        const QDateTime last = lineTime(lines.at(indexOfLine(lines, prefix + QStringLiteral("49"))));
        QVERIFY2(last.msecsTo(startedAt) >= 1000, qPrintable(lines.at(started)));
    }
    QVERIFY(indexOfLine(lines, QStringLiteral("LOGGING SUBSYSTEM: stopped")) == lines.size() - 1);
}

void tst_KorvoLogger::loggingOffAtStartUpHoldsNothing()
{
    LoggerTestEnv env;
    KorvoSettings::setLoggingEnabled(env.settings(), false);
    qInfo() << "before start-up";
    KorvoLoggerWiring::startOrDiscard();
    QVERIFY(!KorvoLogger::running());
    qInfo() << "while off";
    QCOMPARE(KorvoLogger::pendingLineCount(), 0);
    QVERIFY(env.logFiles().isEmpty());

    KorvoClientSettings settings(false);
    KorvoLoggerWiring::connectSettings(&settings);
    settings.setLoggingEnabled(true);
    QVERIFY(KorvoLogger::running());
    qInfo() << "after turning on";
    settings.setLoggingEnabled(false);
    QVERIFY(!KorvoLogger::running());
    qInfo() << "after turning off";

    const QStringList lines = env.allLines();
    QCOMPARE(env.logFiles().size(), 1);
    QCOMPARE(indexOfLine(lines, QStringLiteral("before start-up")), -1);
    QCOMPARE(indexOfLine(lines, QStringLiteral("while off")), -1);
    QVERIFY(indexOfLine(lines, QStringLiteral("after turning on")) > 0);
    QCOMPARE(indexOfLine(lines, QStringLiteral("after turning off")), -1);
}

void tst_KorvoLogger::linesInFileMatchTheFormat()
{
    LoggerTestEnv env;
    KorvoLogger::startLogging();
    qDebug() << "a debug line";
    qWarning() << "a warning line";
    qCritical() << "a critical line";
    KorvoLogger::stopLogging();
    const QStringList lines = env.allLines();
    QVERIFY(lines.size() >= 5);
    for (const QString &line : lines)
        QVERIFY2(kLinePattern.match(line).hasMatch(), qPrintable(line));
    QVERIFY(lines.join('\n').contains(QStringLiteral("Debug: a debug line")));
    QVERIFY(lines.join('\n').contains(QStringLiteral("Warning: a warning line")));
    QVERIFY(lines.join('\n').contains(QStringLiteral("Critical: a critical line")));
    QVERIFY(lines.join('\n').contains(
        QStringLiteral("Info: LOGGING SUBSYSTEM: Started { enabled = true, logging level = 1, production = false }")));
    const QString name = QFileInfo(env.logFiles().first()).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.txt$")).match(name).hasMatch(),
             qPrintable(name));
    QCOMPARE(KorvoLogger::currentLogFile(), env.logFiles().first());
}

void tst_KorvoLogger::twoStartsInOneSecondShareAFile()
{
    LoggerTestEnv env;
    waitForFreshSecond();
    KorvoLogger::startLogging();
    qInfo() << "first run";
    KorvoLogger::stopLogging();
    KorvoLogger::startLogging();
    qInfo() << "second run";
    KorvoLogger::stopLogging();
    QCOMPARE(env.logFiles().size(), 1);
    const QStringList lines = env.allLines();
    QVERIFY(indexOfLine(lines, QStringLiteral("first run")) < indexOfLine(lines, QStringLiteral("second run")));
    QCOMPARE(lines.filter(QStringLiteral("LOGGING SUBSYSTEM: Started")).size(), 2);
}

void tst_KorvoLogger::deletedFileIsRecreated()
{
    LoggerTestEnv env;
    KorvoLogger::startLogging();
    qInfo() << "before deletion";
    const QString path = KorvoLogger::currentLogFile();
    QTRY_VERIFY(LoggerTestEnv::lines(path).join('\n').contains(QStringLiteral("before deletion")));
    QVERIFY(QFile::remove(path));
    qInfo() << "after deletion";
    KorvoLogger::stopLogging();
    const QStringList lines = LoggerTestEnv::lines(path);
    QCOMPARE(indexOfLine(lines, QStringLiteral("before deletion")), -1);
    QVERIFY(indexOfLine(lines, QStringLiteral("after deletion")) >= 0);
}

void tst_KorvoLogger::unwritableLogsLosesLinesOnly()
{
    LoggerTestEnv env;
    // A file where the folder should be: neither the folder nor a log file
    // can be made, whoever runs the test.
    QFile blocker(env.logs());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList before = QDir(env.data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    KorvoLogger::startLogging();
    for (int i = 0; i < 100; ++i)
        qInfo() << "lost line" << i;
    KorvoLogger::stopLogging();
    QVERIFY(QFileInfo(env.logs()).isFile());
    QCOMPARE(QFileInfo(env.logs()).size(), qint64(0));
    QCOMPARE(QDir(env.data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void tst_KorvoLogger::oldLogsAreRemoved()
{
    LoggerTestEnv env;
    QVERIFY(QDir().mkpath(env.logs()));
    const QDateTime now = QDateTime::currentDateTime();
    struct Entry { QString name; int ageDays; bool folder; bool kept; };
    const QList<Entry> entries = {{"old.txt", 8, false, false},
                                  {"recent.txt", 6, false, true},
                                  {"OLD.TXT", 8, false, false},
                                  {"old.log", 8, false, true},
                                  {"folder.txt", 8, true, true}};
    for (const Entry &entry : entries) {
        const QString path = env.logs() + QLatin1Char('/') + entry.name;
        if (entry.folder) {
            QVERIFY(QDir().mkpath(path));
            continue; // a folder's time does not matter: folders stay
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(now.addDays(-entry.ageDays), QFileDevice::FileModificationTime));
        file.close();
    }
    KorvoLogger::startLogging();
    KorvoLogger::stopLogging();
    for (const Entry &entry : entries)
        QVERIFY2(QFileInfo::exists(env.logs() + QLatin1Char('/') + entry.name) == entry.kept,
                 qPrintable(entry.name));
}

void tst_KorvoLogger::folderAndFilesAreOwnerOnly()
{
    LoggerTestEnv env;
    const mode_t previous = ::umask(022);
    QVERIFY(!QFileInfo::exists(env.logs()));
    KorvoLogger::startLogging();
    qInfo() << "a line";
    KorvoLogger::stopLogging();
    ::umask(previous);
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(env.logs()).constData(), &folder), 0);
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    QCOMPARE(env.logFiles().size(), 1);
    struct stat file {};
    QCOMPARE(::stat(QFile::encodeName(env.logFiles().first()).constData(), &file), 0);
    QCOMPARE(file.st_mode & 0777, mode_t(0600));
}

void tst_KorvoLogger::forcedLoggingIgnoresTheSetting()
{
    LoggerTestEnv env;
    KorvoSettings::setLoggingEnabled(env.settings(), false);
    KorvoStartValues::setLoggingForced(true);
    KorvoLogger::forceLoggingFromCommandLine();
    QVERIFY(KorvoLogger::forced());
    KorvoLoggerWiring::startOrDiscard();
    QVERIFY(KorvoLogger::running());
    QVERIFY(KorvoLogger::enabled());
    KorvoClientSettings settings(false);
    KorvoLoggerWiring::connectSettings(&settings);
    QVERIFY(settings.loggingEnabled());
    settings.setLoggingEnabled(false);
    QVERIFY(KorvoLogger::running());
    qInfo() << "still logging";
    KorvoLogger::stopLogging();
    QVERIFY(indexOfLine(env.allLines(), QStringLiteral("still logging")) >= 0);
    QVERIFY(indexOfLine(env.allLines(), QStringLiteral("forcing logging enabled from command line")) >= 0);
}

void tst_KorvoLogger::settingsWithoutStoreKeepDefaults()
{
    LoggerTestEnv env(false);
    KorvoLogger::startLogging();
    QVERIFY(KorvoLogger::enabled());
    KorvoLogger::stopLogging();
    QVERIFY(indexOfLine(env.allLines(),
                        QStringLiteral("Warning: LOGGING SUBSYSTEM: settings unavailable, using logging defaults"))
            >= 0);
}

void tst_KorvoLogger::heldLinesAreBounded()
{
    LoggerTestEnv env;
    for (int i = 0; i < KorvoLogger::kMaxPendingLines + 25; ++i)
        qInfo().noquote() << QStringLiteral("held n%1").arg(i);
    QCOMPARE(KorvoLogger::pendingLineCount(), KorvoLogger::kMaxPendingLines);
    KorvoLogger::startLogging();
    KorvoLogger::stopLogging();
    const QStringList lines = env.allLines();
    const QList<int> numbers = numbersOf(lines, QStringLiteral("held n"));
    QCOMPARE(numbers.size(), KorvoLogger::kMaxPendingLines);
    QCOMPARE(numbers.last(), KorvoLogger::kMaxPendingLines - 1);
    // The 25 above and the logger's own first lines, which also came too late.
    static const QRegularExpression dropped(QStringLiteral("Warning: LOGGING SUBSYSTEM: (\\d+) lines dropped"));
    const int at = indexOfLine(lines, QStringLiteral("lines dropped"));
    QVERIFY(at > indexOfLine(lines, QStringLiteral("held n%1").arg(KorvoLogger::kMaxPendingLines - 1)));
    QVERIFY(dropped.match(lines.at(at)).captured(1).toInt() >= 25);
}

void tst_KorvoLogger::manyThreadsKeepTheirOrder()
{
    LoggerTestEnv env;
    const int perThread = qEnvironmentVariableIntValue("KORVO_LOGGER_LINES") > 0
        ? qEnvironmentVariableIntValue("KORVO_LOGGER_LINES")
        : 20000;
    KorvoLogger::startLogging();
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t)
        threads.push_back(numberedLines(t, perThread, "bulk"));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    KorvoLogger::stopLogging();
    const QStringList lines = env.allLines();
    for (int t = 0; t < 8; ++t) {
        const QList<int> numbers = numbersOf(lines, QStringLiteral("bulk t%1 n").arg(t));
        QCOMPARE(numbers.size(), perThread);
        QVERIFY(strictlyRising(numbers));
    }
    for (const QString &line : lines)
        QVERIFY2(kLinePattern.match(line).hasMatch(), qPrintable(line));
}

void tst_KorvoLogger::switchingWhileThreadsLog()
{
    LoggerTestEnv env;
    KorvoLogger::startLogging();
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        const QString prefix = QStringLiteral("busy t%1 n").arg(t);
        threads.push_back(std::unique_ptr<QThread>(QThread::create([prefix, &done] {
            for (int i = 0; !done.load(); ++i)
                qInfo().noquote() << prefix + QString::number(i);
        })));
    }
    for (auto &thread : threads)
        thread->start();
    for (int i = 0; i < 100; ++i) {
        KorvoLogger::stopLogging();
        KorvoLogger::startLogging();
    }
    done = true;
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    KorvoLogger::stopLogging();
    for (const QString &file : env.logFiles()) {
        const QStringList lines = LoggerTestEnv::lines(file);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().endsWith(QStringLiteral("LOGGING SUBSYSTEM: stopped")), qPrintable(lines.last()));
        for (int t = 0; t < 8; ++t)
            QVERIFY(strictlyRising(numbersOf(lines, QStringLiteral("busy t%1 n").arg(t))));
    }
}

void tst_KorvoLogger::fatalLineReachesTheFile()
{
    LoggerTestEnv env;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fatal-child"), env.data()});
    QVERIFY(child.waitForFinished(20000));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QStringList lines = env.allLines();
    QVERIFY2(indexOfLine(lines, QStringLiteral("Fatal: the child ends here")) >= 0, qPrintable(lines.join('\n')));
}

void tst_KorvoLogger::emulationSwitchesRedaction()
{
    LoggerTestEnv env;
    KorvoLoggerWiring::startOrDiscard();
    QVERIFY(!KorvoLog::redactUserData());
    KorvoClientSettings settings(false);
    KorvoLoggerWiring::connectSettings(&settings);
    settings.setLoggingEmulateProduction(true);
    QVERIFY(KorvoLog::redactUserData());
    qDebug() << "a debug line while emulating";
    qInfo().noquote() << "USER:" << KorvoLog::userData(QStringLiteral("alice@example.com"));
    settings.setLoggingExtendedEnabled(true);
    QVERIFY(KorvoLog::extendedLogging());
    KorvoLogger::stopLogging();
    const QStringList lines = env.allLines();
    QCOMPARE(indexOfLine(lines, QStringLiteral("a debug line while emulating")), -1);
    QVERIFY(indexOfLine(lines, QStringLiteral("Info: USER: <redacted>")) >= 0);
    QCOMPARE(indexOfLine(lines, QStringLiteral("alice@example.com")), -1);
    KorvoLog::setExtendedLogging(false);
}

void tst_KorvoLogger::systemInformationOnlyInAlphaAndBeta_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<bool>("logged");
    QTest::newRow("alpha") << int(KorvoStartValues::Alpha) << true;
    QTest::newRow("beta") << int(KorvoStartValues::Beta) << true;
    QTest::newRow("gamma") << int(KorvoStartValues::Gamma) << false;
    QTest::newRow("production") << int(KorvoStartValues::Production) << false;
}

void tst_KorvoLogger::systemInformationOnlyInAlphaAndBeta()
{
    QFETCH(int, environment);
    QFETCH(bool, logged);
    LoggerTestEnv env;
    KorvoStartValues::setEnvironment(environment);
    KorvoLogger::startLogging();
    KorvoLogger::systemInformation();
    KorvoLogger::stopLogging();
    const QString text = env.allLines().join('\n');
    QCOMPARE(text.contains(QStringLiteral("Info: System Information :\n\tOS : ")), logged);
    if (!logged)
        return;
    static const QRegularExpression shape(QStringLiteral(
        "System Information :\n\tOS : [^\n]*\n\tDevice : [^\n]+\n(\tPath : [^\n]+\n)?"
        "\tMemory : (\\d+\\.\\d\\d [KMG]B used / \\d+\\.\\d\\d [KMG]B total|Error reading memory info)\n"
        "\tStorage : (\\d+\\.\\d\\d [KMG]B used / \\d+\\.\\d\\d [KMG]B total|Error reading storage info)\n"
        "\tLast Boot Time : [^\n]+\n"));
    QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
}

// Run as "fatal-child <data directory>": logs one line and ends with a fatal
// message, as a crash would.
static int fatalChild(const QString &dataDirectory)
{
    KorvoStartValues::setEnvironment(KorvoStartValues::Alpha);
    KorvoAppContext::initDataPaths(dataDirectory);
    KorvoLog::setProduction(false);
    KorvoLogger::installHandler();
    KorvoLogger::startLogging();
    qInfo() << "the child starts";
    qFatal("the child ends here");
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "fatal-child") == 0)
        return fatalChild(QString::fromLocal8Bit(argv[2]));
    tst_KorvoLogger test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KorvoLogger.moc"
