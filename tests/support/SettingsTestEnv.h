#pragma once

#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A process environment for settings tests: HOME and the XDG folders point
// into a temporary "home", the data directory into a temporary folder, and
// the start values are reset.
class SettingsTestEnv
{
public:
    SettingsTestEnv()
    {
        const QByteArray home = m_home.path().toLocal8Bit();
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        // Qt reads XDG_CONFIG_HOME once, at the first settings object of the
        // process: without these, every later environment's user-scope
        // stores would write into the first one's (removed) home again.
        const QString config = m_home.path() + QStringLiteral("/.config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        KorvoStartValues::setClientType(KorvoStartValues::Standard);
        KorvoStartValues::setEditionFlags(0);
        KorvoStartValues::setEnvironment(KorvoStartValues::Production);
        KorvoStartValues::setHeadless(false);
        KorvoStartValues::setLoggingForced(false);
        KorvoStartValues::clearConfigFile();
        KorvoStartValues::setDataLocation(m_data.path());
        KorvoAppContext::initDataPaths(m_data.path());
    }
    // The main store goes before its folder: deleting it writes its file,
    // and a write into a removed folder makes the folder again.
    ~SettingsTestEnv() { releaseSettingsStore(); }
    SettingsTestEnv(const SettingsTestEnv &) = delete;
    SettingsTestEnv &operator=(const SettingsTestEnv &) = delete;

    QString home() const { return m_home.path(); }
    QString data() const { return m_data.path(); }
    QString dataFile(const QString &name) const { return m_data.path() + QLatin1Char('/') + name; }

    // Every file below the temporary home.
    QStringList filesInHome() const
    {
        QStringList found;
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // What another process would read from an INI file right now. QSettings
    // objects of one process share unflushed values, so read a copy.
    static QVariant onDisk(const QString &path, const QString &key)
    {
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("copy.ini"));
        if (!QFile::copy(path, copy))
            return QVariant();
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    static bool ownerOnly(const QString &path)
    {
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        return (QFileInfo(path).permissions() & others) == 0;
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};
