#pragma once

#include "runtime/KorvoStartOptions.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The command line of the client: a pre-scan for help and version requests,
// a guard that drops everything after a deep-link URL, the options of the
// build, and the checks of the data-location and configuration-file values.
// Nothing here ends the process: the runtime acts on the outcome.
class KorvoCommandLine
{
public:
    // What the program entry knows before the parse.
    struct Context
    {
        int clientType = 1;
        quint64 editionFlags = 0;
        int environment = 3;
        QString editionName;
        QString versionText; // "v" + major.minor.patch
    };

    struct Outcome
    {
        KorvoStartOptions options;
        int clientType = 1;
        quint64 editionFlags = 0;
        int environment = 3;
        // The process ends with exitCode after printing standardOutput and
        // standardError; criticalLine, when set, goes to the log first.
        bool exit = false;
        int exitCode = 0;
        QString standardOutput;
        QString standardError;
        QString criticalLine;
        // Arguments dropped after a deep-link URL (0: none).
        int injectedAfterDeepLink = 0;
        bool helpOrVersionRequested = false;
    };

    static Outcome parse(const QStringList &arguments, const Context &context);

    // The "OPTION STATES" line.
    static QString optionStatesLine(const KorvoStartOptions &options, int clientType,
                                    const QString &editionName, const QString &versionText,
                                    bool production);

    // Replaces each %NAME% whose variable is set by its value; other text,
    // unset names included, stays as it is.
    static QString expandEnvironmentReferences(const QString &text);
    // The data directory under a data-location value: the value, one
    // separator, "Korvo", a separator and the edition name.
    static QString dataDirectoryUnder(const QString &location, const QString &editionName);

    // "//" or "\\" at the start, or a folder on a network file system.
    static bool isNetworkPath(const QString &path);

    enum class LocationProblem { None, NetworkPath, NotWritableDirectory };
    static LocationProblem checkDataLocation(const QString &path);
    // "-help", "-?", "-h", "--h" (help) or "-version", "-v", "--v".
    static bool requestsHelp(const QString &argument);
    static bool requestsVersion(const QString &argument);
    // An argument shaped like a deep link of this product (its text before
    // the first ":" names it); the guard ends the list there.
    static bool isDeepLinkShaped(const QString &argument);
};
