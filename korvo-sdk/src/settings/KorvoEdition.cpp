#include "settings/KorvoEdition.h"

#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoEditionTable.h"
#include "settings/KorvoServiceHosts.h"

#include <QByteArray>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <atomic>

namespace {

std::atomic<int> g_packedVersion{0};
std::atomic<int> g_buildNumber{0};

struct EditionDefaults
{
    QMutex mutex;
    QString baseUrl;
    QString companionUrl;
    QByteArray scheme;
};

EditionDefaults &defaults()
{
    static EditionDefaults state;
    return state;
}

KorvoEditionRow currentRow()
{
    return KorvoEditionTable::row(KorvoStartValues::clientType(), KorvoStartValues::editionFlags(),
                                  KorvoStartValues::environment());
}

bool nightlyRingChosen()
{
    if (KorvoStartValues::headless())
        return true;
    QSettings preferences(KorvoAppContext::dataPath(QStringLiteral("preferences")),
                          QSettings::IniFormat);
    return preferences.value(QStringLiteral("nightlyBetaRing"), false).toBool();
}

} // namespace

void setVersionNumbers(int packed, int buildNumber)
{
    g_packedVersion = packed;
    g_buildNumber = buildNumber;
}

int packedVersion()
{
    return g_packedVersion;
}

void versionParts(int *major, int *minor, int *patch, int *build)
{
    const int v = g_packedVersion;
    if (major)
        *major = v / 10000000;
    if (minor)
        *minor = (v % 10000000) / 10000;
    if (patch)
        *patch = (v % 10000) / 100;
    if (build)
        *build = v % 100;
}

QString versionString(bool withPrefix)
{
    int major = 0, minor = 0, patch = 0;
    versionParts(&major, &minor, &patch, nullptr);
    const QString text = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    return withPrefix ? QLatin1Char('v') + text : text;
}

QString buildDigitsText()
{
    return QString::number(g_packedVersion % 100);
}

QString buildString(bool withWord)
{
    const int buildNumber = g_buildNumber;
    if (withWord)
        return QStringLiteral("build ")
            + (buildNumber != 0 ? QString::number(buildNumber) : buildDigitsText());
    if (buildNumber != 0)
        return QString::number(buildNumber);
    return QStringLiteral("%1").arg(g_packedVersion % 100, 3, 10, QLatin1Char('0'));
}

QString fullVersionString()
{
    return QStringLiteral("%1 %2").arg(versionString(false), buildString(false));
}

QString editionName()
{
    const KorvoEditionRow row = currentRow();
    if (!row.nameDefined)
        qFatal("App not defined");
    return row.displayName;
}

QString companyName()
{
    return currentRow().companyName;
}

QString platformName()
{
    return QStringLiteral("Windows");
}

QString crashReportDsn()
{
    return QStringLiteral("https://%1@%2.%3/%4")
        .arg(KorvoServiceHosts::crashReportPublicKey(), KorvoServiceHosts::crashReportOrganisation(),
             KorvoServiceHosts::crashReportIngestDomain(), KorvoServiceHosts::crashReportProject());
}

QString crashReportMinidumpUrl()
{
    return QStringLiteral("https://%1.%2/api/%3/minidump/?sentry_key=%4")
        .arg(KorvoServiceHosts::crashReportOrganisation(), KorvoServiceHosts::crashReportIngestDomain(),
             KorvoServiceHosts::crashReportProject(), KorvoServiceHosts::crashReportPublicKey());
}

QString updateFeedUrl()
{
    const KorvoEditionRow row = currentRow();
    QString path = row.feedPath;
    if (!row.nightlyFeedPath.isEmpty() && nightlyRingChosen())
        path = row.nightlyFeedPath;
    if (path.isEmpty())
        return QString();
    return KorvoServiceHosts::updateStoreBase() + QStringLiteral("korvo-desktop-clients/") + path
        + QStringLiteral("/Latest/Latest.xml");
}

void initEditionDefaults()
{
    const KorvoEditionRow row = currentRow();
    if (!row.productDefined)
        qFatal("Product not defined");
    EditionDefaults &state = defaults();
    QMutexLocker lock(&state.mutex);
    state.baseUrl = row.defaultBaseUrl;
    state.companionUrl = row.companionUrl;
    state.scheme = row.urlScheme.toLatin1();
}

QString defaultBaseUrl()
{
    QMutexLocker lock(&defaults().mutex);
    return defaults().baseUrl;
}

QString defaultCompanionUrl()
{
    QMutexLocker lock(&defaults().mutex);
    return defaults().companionUrl;
}

QByteArray signInUrlScheme()
{
    QMutexLocker lock(&defaults().mutex);
    return defaults().scheme;
}

QString serverBasePathSuffix()
{
    return QStringLiteral("/117/src");
}

bool isStandardClientType()
{
    return KorvoStartValues::clientType() == KorvoStartValues::Standard;
}
