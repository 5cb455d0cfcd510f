#include "settings/KorvoServiceHosts.h"

#include "process/KorvoStartValues.h"

namespace {

// One API host per region code and environment.
QString regionHost(const char *environmentLabel, const char *code)
{
    const QString label = QString::fromLatin1(environmentLabel);
    return QStringLiteral("https://api.%1%2.korvo.example")
        .arg(label.isEmpty() ? QString() : label + QLatin1Char('.'), QString::fromLatin1(code));
}

KorvoServiceHosts::Region region(const char *name, const char *environmentLabel, const char *code,
                                 bool disabled = false)
{
    return {QString::fromUtf8(name), regionHost(environmentLabel, code), QString::fromLatin1(code),
            disabled};
}

} // namespace

QString KorvoServiceHosts::enterpriseMessagingHost()
{
    return QStringLiteral("https://messaging.enterprise.korvo.example");
}

QString KorvoServiceHosts::governmentHost(int environment)
{
    switch (environment) {
    case KorvoStartValues::Production:
        return QStringLiteral("https://messaging.gov.korvo.example");
    case KorvoStartValues::Beta:
        return QStringLiteral("https://messaging.beta.gov.korvo.example");
    case KorvoStartValues::Gamma:
        return QStringLiteral("https://api.gamma.gov.korvo.example");
    case KorvoStartValues::Alpha:
        return alphaApiHost();
    default:
        return QString();
    }
}

QString KorvoServiceHosts::proApiHost(int environment)
{
    switch (environment) {
    case KorvoStartValues::Production:
        return regionHost("", "us-east-1");
    case KorvoStartValues::Beta:
        return regionHost("beta", "us-east-1");
    case KorvoStartValues::Gamma:
        return regionHost("gamma", "us-east-1");
    case KorvoStartValues::Alpha:
        return alphaApiHost();
    default:
        return QString();
    }
}

QString KorvoServiceHosts::alphaApiHost()
{
    return regionHost("alpha", "us-west-2");
}

QString KorvoServiceHosts::retiredGateway(int environment)
{
    switch (environment) {
    case KorvoStartValues::Production:
        return QStringLiteral("https://gateway.korvo.example");
    case KorvoStartValues::Beta:
        return QStringLiteral("https://gateway.beta.korvo.example");
    case KorvoStartValues::Alpha:
        return QStringLiteral("https://gateway.alpha.korvo.example");
    default:
        return QString();
    }
}

QVector<KorvoServiceHosts::Region> KorvoServiceHosts::regions(int environment)
{
    switch (environment) {
    case KorvoStartValues::Alpha:
        return {region("United States (Oregon)", "alpha", "us-west-2"),
                region("Canada (Central)", "alpha", "ca-central-1"),
                region("Europe (London)", "alpha", "eu-west-2")};
    case KorvoStartValues::Beta:
        return {region("United States (N. Virginia)", "beta", "us-east-1"),
                region("Canada (Central)", "beta", "ca-central-1"),
                region("Europe (London)", "beta", "eu-west-2"),
                region("Europe (Germany)", "beta", "eu-central-1", true)};
    case KorvoStartValues::Gamma:
        return {region("United States (N. Virginia)", "gamma", "us-east-1")};
    default:
        return {region("United States (N. Virginia)", "", "us-east-1"),
                region("Asia Pacific (Tokyo)", "", "ap-northeast-1"),
                region("Asia Pacific (Singapore)", "", "ap-southeast-1"),
                region("Asia Pacific (Sydney)", "", "ap-southeast-2"),
                region("Asia Pacific (Malaysia)", "", "ap-southeast-5"),
                region("Canada (Central)", "", "ca-central-1"),
                region("Europe (Frankfurt)", "", "eu-central-1"),
                region("Europe (Zurich)", "", "eu-central-2"),
                region("Europe (Stockholm)", "", "eu-north-1"),
                region("Europe (London)", "", "eu-west-2")};
    }
}

QString KorvoServiceHosts::updateStoreBase()
{
    return QStringLiteral("https://updates.korvo.example/");
}

QString KorvoServiceHosts::crashReportIngestDomain()
{
    return QStringLiteral("ingest.crashreports.example");
}

QString KorvoServiceHosts::crashReportOrganisation()
{
    return QStringLiteral("o0000000000000000");
}

QString KorvoServiceHosts::crashReportProject()
{
    return QStringLiteral("0000000000000000");
}

QString KorvoServiceHosts::crashReportPublicKey()
{
    return QStringLiteral("00000000000000000000000000000000");
}
