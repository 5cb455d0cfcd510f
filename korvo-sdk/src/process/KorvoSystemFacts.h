#pragma once

#include <QString>
#include <QtGlobal>

// Facts about the machine the client runs on, for the log header and the
// storage report, and the texts that present them.
class KorvoSystemFacts
{
public:
    QString productName;   // the operating system's pretty product name
    QString architecture;  // the processor architecture
    QString applicationPath; // the application directory, user name replaced
    bool memoryValid = false;
    quint64 memoryTotal = 0;
    quint64 memoryUsed = 0;
    quint64 memoryAvailable = 0;
    bool storageValid = false; // false when the root volume is invalid or reports no total
    quint64 storageTotal = 0;
    quint64 storageUsed = 0;
    quint64 storageAvailable = 0;

    static KorvoSystemFacts collect();

    // "%1 GB" from 1073741824 bytes up, "%1 KB" below 1048576, else "%1 MB";
    // two decimals.
    static QString humanReadableSize(quint64 bytes);

    // "/name/" becomes "/<user>/" and "\name\" becomes "\<user>\", with the
    // login name taken from USER, else USERNAME; unchanged without either.
    static QString redactUserNameInPath(const QString &path);

    // The system's boot time in whole seconds since the Unix epoch: now less
    // the system up-time (0 when the up-time cannot be read).
    static qint64 bootTime();

    // "Today, " or "Yesterday, " and the short local time in lower case, or
    // else the short local date and time with a trailing "AP" as "ap".
    static QString friendlyDateText(qint64 secondsSinceEpoch);
};
