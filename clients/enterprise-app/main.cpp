#include "database/QSQLCipherDriverPlugin.h"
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
