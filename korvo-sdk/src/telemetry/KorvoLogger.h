#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The log files. One process-wide message handler receives every message of
// every thread, filters it, and hands it to one KorvoLogger object on its own
// thread, which writes it to the current file in "logs" under the data
// directory. Until that thread runs the handler holds the lines; once it
// runs, the handler only posts.
//
// The static functions manage the process-wide state; the start and stop
// sequences and the settings changes run on the GUI thread. The switches
// that log sites read (redaction, extended logging) live in KorvoLog.
class KorvoLogger : public QObject
{
    Q_OBJECT
public:
    // Lines held before the logger thread runs; the rest are counted and
    // reported in one line when the held ones are written.
    static constexpr int kMaxPendingLines = 10000;
    // Log files older than this are removed when a logger starts.
    static constexpr int kKeepDays = 7;

    ~KorvoLogger() override;

    // The facade's steps, in this order, before any service exists.
    static void forceLoggingFromCommandLine();
    static void setProduction(bool production);
    // Sets the level to 1, accepts lines and installs messageHandler. With
    // `echo`, every message also goes to the handler installed before, as
    // it arrives (a run without a window shows its lines there).
    static void installHandler(bool echo = false);

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    // Starts a logger thread and a new file; the held lines go first.
    static void startLogging();
    // Writes what was queued, then stops the thread; every later line is
    // dropped until startLogging().
    static void stopLogging();
    // Logging stays off at start-up: the held lines are dropped and no more
    // are accepted.
    static void discardPendingLines();

    // The setting changes of the user.
    static void setEmulateProduction(bool emulate);
    static void setExtendedLogging(bool extended);

    static bool redactUserData();
    static bool extendedLogging();
    static bool enabled();
    static bool forced();
    static int level();
    static void setLevel(int level);
    static int pendingLineCount();
    static bool running();

    static QString logsDirectory();
    // Empty before the first logger object.
    static QString currentLogFile();

    // Logs the "System Information :" header; alpha and beta only.
    static void systemInformation();
    static QString systemInformationText();

    static QString levelName(QtMsgType type);
    static QString formatLine(int level, QtMsgType type, const QString &msg, const QString &file,
                              int line, const QString &function, const QDateTime &time);

public slots:
    void slotLogger(QtMsgType type, const QString &msg, const QString &infile, int inlineno,
                    const QString &infunction, const QDateTime &dt);

private:
    KorvoLogger();
    static void removeOldLogs(const QString &directory);
    void readSettings();
    bool openFile();

    QFile m_file;
};
