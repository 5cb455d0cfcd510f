#pragma once

#include <QString>

// The values the command line sets, once, while the client facade is
// constructed; read-only afterwards. Everything is false, zero or empty until
// the parse, except the database encryption switch, which is on.
struct KorvoStartOptions
{
    QString programPath;
    QString deepLinkUrl;
    // The first positional argument; it becomes deepLinkUrl only when its
    // scheme is the edition's (see acceptDeepLink).
    QString positionalUrl;

    bool forceLogging = false;
    bool headless = false;
    int headlessPort = 0;
    bool databaseEncryption = true;
    bool databaseDump = false;
    bool validationDump = false;
    bool debugSyncingConvos = false;
    bool debugContactBackup = false;
    bool auditMessages = false;
    bool convoDump = false;
    QString convoDumpId;
    bool testUser = false;
    QString testUserName;
    bool capacityTest = false;
    int capacityUsers = 0;
    bool baseUrlOverride = false;
    QString baseUrl;
    bool environmentOverride = false;
    QString environmentText;
    bool clientTypeOverride = false;
    QString clientTypeText;
    bool allowSecondInstance = false;
    bool keychainDisabled = false;
    bool dataLocation = false;
    QString dataLocationPath;
    bool configFileRegistered = false;
    bool configFile = false;
    QString configFilePath;

    // The process-wide values.
    static KorvoStartOptions &current();
    // Takes the positional argument as the deep-link URL only when its scheme
    // is `scheme` (case-insensitive); anything else is dropped with a warning.
    void acceptDeepLink(const QString &scheme);
};
