#include "runtime/KorvoLoggerWiring.h"

#include "database/KorvoDBAdapter.h"
#include "process/KorvoLog.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"
#include "telemetry/KorvoLogger.h"

#include <QObject>

void KorvoLoggerWiring::installHandler(bool production)
{
    KorvoLogger::forceLoggingFromCommandLine();
    KorvoLogger::setProduction(production);
    // Outside production every line still shows on standard error as it
    // arrives, where the desktop platform shows it in the debugger; a
    // production run keeps its lines in the log file only.
    KorvoLogger::installHandler(!production);
}

void KorvoLoggerWiring::startOrDiscard()
{
    KorvoSettings *settings = KorvoSettings::instance();
    const bool wanted = !settings || KorvoSettings::loggingEnabled(settings);
    if (wanted || KorvoLogger::forced()) {
        KorvoLogger::startLogging();
        KorvoLogger::systemInformation();
        if (settings)
            KorvoLogger::setExtendedLogging(KorvoSettings::loggingExtendedEnabled(settings));
    } else {
        KorvoLogger::discardPendingLines();
    }
    if (settings)
        KorvoLog::setEmulateProduction(KorvoSettings::loggingEmulateProd(settings));
    applyRedaction();
}

void KorvoLoggerWiring::stop()
{
    KorvoLogger::stopLogging();
}

void KorvoLoggerWiring::connectSettings(KorvoClientSettings *settings)
{
    if (!settings)
        return;
    QObject::connect(settings, &KorvoClientSettings::signalStartLoggingRequested, settings,
                     [] { KorvoLogger::startLogging(); });
    QObject::connect(settings, &KorvoClientSettings::signalStopLoggingRequested, settings,
                     [] { KorvoLogger::stopLogging(); });
    QObject::connect(settings, &KorvoClientSettings::signalLoggerEmulateProductionRequested, settings,
                     [](bool emulate) {
                         KorvoLogger::setEmulateProduction(emulate);
                         applyRedaction();
                     });
    QObject::connect(settings, &KorvoClientSettings::signalLoggerExtendedRequested, settings,
                     [](bool extended) { KorvoLogger::setExtendedLogging(extended); });
}

void KorvoLoggerWiring::applyRedaction()
{
    KorvoDBAdapter::setLogRedaction(KorvoLog::redactUserData());
}
