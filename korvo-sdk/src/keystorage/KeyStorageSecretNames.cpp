#include "keystorage/KeyStorageSecretNames.h"

#include <QHash>

const QString KeyStorageSecretNames::SessionCacheKey = QStringLiteral("session.cacheKey");
const QString KeyStorageSecretNames::SessionEncLocalData = QStringLiteral("session.encLocalData");
const QString KeyStorageSecretNames::DatabaseRandomKey = QStringLiteral("dbkey.randomKey");
const QString KeyStorageSecretNames::DatabaseEncData = QStringLiteral("dbkey.encData");
const QString KeyStorageSecretNames::RememberedPassword = QStringLiteral("korvoRememberedPassword");
const QString KeyStorageSecretNames::SettingsSecretsKey = QStringLiteral("korvoSettingsSecretsKey");

namespace {

struct Placement
{
    QString fileName;
    bool keptOutOfFiles;
};

// Built on first use, not at static initialisation, so it never reads the
// name constants above before they exist.
const QHash<QString, Placement> &placements()
{
    static const QHash<QString, Placement> table = {
        {QStringLiteral("session.cacheKey"), {QStringLiteral("skc.kor"), true}},
        {QStringLiteral("session.encLocalData"), {QStringLiteral("skd.kor"), false}},
        {QStringLiteral("dbkey.randomKey"), {QStringLiteral("dkc.kor"), true}},
        {QStringLiteral("dbkey.encData"), {QStringLiteral("dkd.kor"), false}},
        {QStringLiteral("korvoRememberedPassword"), {QStringLiteral("rmp.kor"), true}},
        {QStringLiteral("korvoSettingsSecretsKey"), {QStringLiteral("ssk.kor"), true}},
    };
    return table;
}

} // namespace

QString KeyStorageSecretNames::fileName(const QString &name)
{
    const auto it = placements().constFind(name);
    return it == placements().constEnd() ? QString() : it->fileName;
}

bool KeyStorageSecretNames::isKnown(const QString &name)
{
    return placements().contains(name);
}

bool KeyStorageSecretNames::isKeptOutOfFiles(const QString &name)
{
    const auto it = placements().constFind(name);
    return it != placements().constEnd() && it->keptOutOfFiles;
}
