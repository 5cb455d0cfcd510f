#pragma once

#include <QString>
#include <QtGlobal>

// One key-store operation, as the key storage reports it to the metrics. Error codes use
// the key storage's numbering: 0 none, 1 entry not found, 2 access denied by
// the user, 3 access denied, 4 no back end, anything else another failure.
struct KeyStorageEventReport
{
    struct Backend
    {
        bool attempted = false;
        bool succeeded = false;
        int errorCode = 0;
        QString errorString;
    };

    enum Operation { Write = 1, Read = 2, Delete = 3 };
    enum ServedFrom { ServedFromKeychain = 0, ServedFromLegacy = 1, ServedFromNone = 2 };

    int operation = Read;
    QString storageKey;
    bool overallSuccess = true;
    qint64 operationDurationMs = 0;
    Backend keychain;
    Backend legacy;
    int servedFrom = ServedFromNone;
    bool wasSelfHeal = false;
    bool wasDegradation = false;
    bool wasRecovery = false;
    bool isKeychainDegraded = false;
    bool isLongRunning = false;
    qint64 keychainDurationMs = -1; // negative: no keychain call was timed
};
