#include "process/KorvoStartValues.h"

#include <atomic>

namespace {

struct StartValues
{
    std::atomic<int> clientType{KorvoStartValues::Standard};
    std::atomic<int> environment{KorvoStartValues::Production};
    std::atomic<quint64> editionFlags{0};
    std::atomic<int> runtimeMode{1};
    std::atomic<bool> dataLocationGiven{false};
    QString dataLocation;
    std::atomic<bool> headless{false};
    std::atomic<bool> loggingForced{false};
    std::atomic<bool> configFileGiven{false};
    QString configFilePath;
};

StartValues &values()
{
    static StartValues state;
    return state;
}

} // namespace

int KorvoStartValues::clientType() { return values().clientType; }
void KorvoStartValues::setClientType(int type) { values().clientType = type; }
int KorvoStartValues::environment() { return values().environment; }
void KorvoStartValues::setEnvironment(int environment) { values().environment = environment; }
quint64 KorvoStartValues::editionFlags() { return values().editionFlags; }
void KorvoStartValues::setEditionFlags(quint64 flags) { values().editionFlags = flags; }
int KorvoStartValues::runtimeMode() { return values().runtimeMode; }
void KorvoStartValues::setRuntimeMode(int mode) { values().runtimeMode = mode; }

bool KorvoStartValues::dataLocationGiven() { return values().dataLocationGiven; }
QString KorvoStartValues::dataLocation() { return values().dataLocation; }

void KorvoStartValues::setDataLocation(const QString &path)
{
    values().dataLocation = path;
    values().dataLocationGiven = true;
}

void KorvoStartValues::clearDataLocation()
{
    values().dataLocationGiven = false;
    values().dataLocation.clear();
}

bool KorvoStartValues::headless() { return values().headless; }
void KorvoStartValues::setHeadless(bool headless) { values().headless = headless; }
bool KorvoStartValues::loggingForced() { return values().loggingForced; }
void KorvoStartValues::setLoggingForced(bool forced) { values().loggingForced = forced; }
bool KorvoStartValues::configFileGiven() { return values().configFileGiven; }
QString KorvoStartValues::configFilePath() { return values().configFilePath; }

void KorvoStartValues::setConfigFile(const QString &path)
{
    values().configFilePath = path;
    values().configFileGiven = true;
}

void KorvoStartValues::clearConfigFile()
{
    values().configFileGiven = false;
    values().configFilePath.clear();
}
