#include "process/KorvoBuildInfo.h"

#include "KorvoBuildConfig.h"

int KorvoBuildInfo::versionNumber()
{
    return KORVO_VERSION_NUMBER;
}

QString KorvoBuildInfo::versionText()
{
    const int v = versionNumber();
    return QStringLiteral("%1.%2.%3-%4")
        .arg(v / 10000000)
        .arg((v % 10000000) / 10000)
        .arg((v % 10000) / 100)
        .arg(v % 100);
}
