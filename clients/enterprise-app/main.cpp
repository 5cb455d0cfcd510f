#include "database/QSQLCipherDriverPlugin.h"
#include "HelpersQmlTypes.h"
#include "formats/ValidationOptions.h"
#include "headless/KorvoHeadlessUI.h"
#include "headless/KorvoLineProtocol.h"
#include "runtime/KorvoClientSdk.h"

#include <QTextStream>

#include <cstdio>

#ifndef KORVO_BUILD_ENVIRONMENT
#define KORVO_BUILD_ENVIRONMENT 3
#endif

int main(int argc, char *argv[])
{
    QSQLCipherDriverPlugin::registerDriver();
    ValidationOptions::registerExtensions();
    // QML types are known before any screen loads; the engine that shows
    // screens adds the icon provider with HelpersQmlTypes::addIconProvider.
    HelpersQmlTypes::registerTypes();
    // Without windows the application runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    KorvoClientSdk::StartValues values;
    values.clientType = 1;
    values.environment = KORVO_BUILD_ENVIRONMENT;
    values.editionFlags = 0x18;
    values.versionNumber = 60760801;
    values.secondVersionValue = 0;
    values.koaVersion = QStringLiteral("4.4.0.0181");
    values.webUiVersion = QStringLiteral("fbf76beb");
    KorvoClientSdk *sdk = KorvoClientSdk::instance(values, argc, argv);

    int result = -1;
    {
        QTextStream events(stdout);
        KorvoHeadlessUI ui(&events);
        KorvoLineProtocol protocol(sdk, &ui);
        result = KorvoClientSdk::run(sdk, &ui);
    }
    KorvoClientSdk::destroyInstance();
    return result;
}
