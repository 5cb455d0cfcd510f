#pragma once

#include <QString>
#include <QtGlobal>

// Process-wide values fixed while the client facade is constructed (program
// entry and command line) and only read afterwards, from any thread.
class KorvoStartValues
{
public:
    enum Environment { Alpha = 0, Beta = 1, Gamma = 2, Production = 3 };
    enum ClientType { Messenger = 0, Standard = 1, Enterprise = 2 };
    // Edition flags: 0x08 is common to both government editions.
    static constexpr quint64 FlagIntegrationClient = 0x01;
    static constexpr quint64 FlagGovernment = 0x08;
    static constexpr quint64 FlagGovCloud = 0x10;
    static constexpr quint64 FlagOzk = 0x20;

    static int clientType();
    static void setClientType(int type);
    static int environment();
    static void setEnvironment(int environment);
    static bool isProduction() { return environment() == Production; }
    static quint64 editionFlags();
    static void setEditionFlags(quint64 flags);
    static int runtimeMode();
    static void setRuntimeMode(int mode);

    // The data-location option: under it every settings store is an INI file.
    static bool dataLocationGiven();
    static QString dataLocation();
    static void setDataLocation(const QString &path);
    static void clearDataLocation();

    static bool headless();
    static void setHeadless(bool headless);
    static bool loggingForced();
    static void setLoggingForced(bool forced);

    static bool configFileGiven();
    static QString configFilePath();
    static void setConfigFile(const QString &path);
    static void clearConfigFile();
};
