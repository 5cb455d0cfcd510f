#pragma once

#include <QString>
#include <QtGlobal>

// One row of the edition table: what client type, edition flags and
// environment make of the running program.
struct KorvoEditionRow
{
    bool nameDefined = false; // false: start-up must stop ("App not defined")
    bool productDefined = true; // false: start-up must stop ("Product not defined")
    QString displayName;
    QString companyName;
    QString feedPath;
    QString nightlyFeedPath; // only the hosted edition's beta has a nightly ring
    QString urlScheme;
    QString defaultBaseUrl; // host + "/117/src", or empty
    QString companionUrl;
};

class KorvoEditionTable
{
public:
    static KorvoEditionRow row(int clientType, quint64 editionFlags, int environment);
};
