#pragma once

#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"
#include "support/SettingsTestEnv.h"
#include "telemetry/KorvoLogger.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// The real logger in a temporary data directory: the handler is installed
// as the facade installs it (level 1, lines accepted, not production, not
// emulated, not forced) and, unless told otherwise, the main settings store
// exists. Logging is stopped and Qt's own handler restored at the end.
class LoggerTestEnv
{
public:
    explicit LoggerTestEnv(bool withSettings = true)
    {
        KorvoStartValues::setEnvironment(KorvoStartValues::Alpha);
        if (withSettings)
            m_settings = createSettingsStore();
        KorvoStartValues::setLoggingForced(false);
        KorvoLog::setProduction(false);
        KorvoLog::setEmulateProduction(false);
        KorvoLog::setExtendedLogging(false);
        KorvoLogger::forceLoggingFromCommandLine();
        KorvoLogger::installHandler();
    }
    ~LoggerTestEnv()
    {
        KorvoLogger::stopLogging();
        qInstallMessageHandler(nullptr);
        if (m_settings)
            releaseSettingsStore();
        KorvoStartValues::setLoggingForced(false);
        KorvoLog::resetProduction();
        KorvoLog::setEmulateProduction(false);
    }
    LoggerTestEnv(const LoggerTestEnv &) = delete;
    LoggerTestEnv &operator=(const LoggerTestEnv &) = delete;

    KorvoSettings *settings() const { return m_settings; }
    QString data() const { return m_env.data(); }
    QString logs() const { return m_env.dataFile(QStringLiteral("logs")); }

    // The files directly in "logs", by name.
    QStringList logFiles() const
    {
        QStringList files;
        const QStringList names = QDir(logs()).entryList(QDir::Files, QDir::Name);
        for (const QString &name : names)
            files << logs() + QLatin1Char('/') + name;
        return files;
    }
    // The lines of one file, without their line breaks.
    static QStringList lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList found = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
        if (!found.isEmpty() && found.last().isEmpty())
            found.removeLast();
        return found;
    }
    // Every line of every log file, file after file.
    QStringList allLines() const
    {
        QStringList found;
        for (const QString &file : logFiles())
            found << lines(file);
        return found;
    }

private:
    SettingsTestEnv m_env;
    KorvoSettings *m_settings = nullptr;
};
