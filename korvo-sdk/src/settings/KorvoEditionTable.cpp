#include "settings/KorvoEditionTable.h"

#include "process/KorvoStartValues.h"
#include "settings/KorvoServiceHosts.h"

namespace {

const QString kApiPath = QStringLiteral("/117/src");

enum class Edition { Enterprise, Government, Ozk, Pro };

Edition editionOf(int clientType, quint64 flags)
{
    if (clientType == KorvoStartValues::Enterprise)
        return Edition::Enterprise;
    if (flags & KorvoStartValues::FlagGovCloud) // tested before the Ozk flag
        return Edition::Government;
    if (flags & KorvoStartValues::FlagOzk)
        return Edition::Ozk;
    return Edition::Pro;
}

struct Names
{
    const char *displayName;
    const char *feedPath;
    const char *scheme;
};

// Indexed by environment: alpha, beta, gamma, production.
const Names kEnterprise[] = {
    {"KorvoEnterpriseAlpha", "", "korvoentalpha"},
    {"KorvoEnterpriseBeta", "Windows/KorvoEnterpriseBeta", "korvoentbeta"},
    {nullptr, "", ""},
    {"KorvoEnterprise", "Windows/KorvoEnterprise", "korvoent"},
};
const Names kGovernment[] = {
    {"Uvo KorvoGovAlpha", "", "uvokorvogovalpha"},
    {"Uvo KorvoGovBeta", "Windows/UvoKorvoGovBeta", "uvokorvogovbeta"},
    {"Uvo KorvoGovGamma", "", "uvokorvogovgamma"},
    {"Uvo KorvoGov", "Windows/UvoKorvoGov", "uvokorvogov"},
};
const Names kOzk[] = {
    // Only the government flag is tested in alpha, so this row takes the
    // hosted edition's alpha scheme.
    {"Uvo KorvoGovOzkAlpha", "Windows/UvoKorvoGovOzkAlpha", "korvoproalpha"},
    {"Uvo KorvoGovOzkBeta", "Windows/UvoKorvoGovOzkBeta", "uvokorvogovozkbeta"},
    {"Uvo KorvoGovOzkGamma", "", "uvokorvogovozkgamma"},
    {"Uvo KorvoGovOzk", "", "uvokorvogovozk"},
};
const Names kPro[] = {
    {"VizadOdiAlpha", "Windows/VizadOdiAlpha", "korvoproalpha"},
    {"VizadOdiBeta", "Windows/VizadOdiBeta", "korvoprobeta"},
    {"VizadOdiGamma", "Windows/VizadOdiGamma", "korvoprogamma"},
    {"Korvo Pro", "Windows/VizadOdi", "vizadodi"},
};

const Names &namesOf(Edition edition, int environment)
{
    switch (edition) {
    case Edition::Enterprise: return kEnterprise[environment];
    case Edition::Government: return kGovernment[environment];
    case Edition::Ozk: return kOzk[environment];
    case Edition::Pro: break;
    }
    return kPro[environment];
}

void fillServers(KorvoEditionRow &row, Edition edition, int environment)
{
    const bool alpha = environment == KorvoStartValues::Alpha;
    switch (edition) {
    case Edition::Enterprise:
        row.defaultBaseUrl = KorvoServiceHosts::enterpriseMessagingHost() + kApiPath;
        break;
    case Edition::Government:
        row.defaultBaseUrl = KorvoServiceHosts::governmentHost(environment) + kApiPath;
        row.companionUrl = alpha ? KorvoServiceHosts::alphaApiHost() : QString();
        break;
    case Edition::Ozk: // its server comes from its bootstrap configuration
        break;
    case Edition::Pro:
        row.defaultBaseUrl = KorvoServiceHosts::proApiHost(environment) + kApiPath;
        row.companionUrl = alpha ? KorvoServiceHosts::alphaApiHost() : QString();
        break;
    }
}

} // namespace

KorvoEditionRow KorvoEditionTable::row(int clientType, quint64 editionFlags, int environment)
{
    KorvoEditionRow row;
    const Edition edition = editionOf(clientType, editionFlags);
    row.companyName = (editionFlags & (KorvoStartValues::FlagGovCloud | KorvoStartValues::FlagOzk))
        ? QStringLiteral("Uvo")
        : QStringLiteral("Korvo, LLC");
    if (environment < KorvoStartValues::Alpha || environment > KorvoStartValues::Production) {
        row.productDefined = edition != Edition::Pro || clientType != KorvoStartValues::Standard;
        return row;
    }
    const Names &names = namesOf(edition, environment);
    row.nameDefined = names.displayName != nullptr;
    row.displayName = QString::fromUtf8(names.displayName);
    row.feedPath = QString::fromLatin1(names.feedPath);
    if (edition == Edition::Pro && environment == KorvoStartValues::Beta)
        row.nightlyFeedPath = QStringLiteral("Windows/VizadOdiBetaNightly");

    // Only the enterprise and standard client types get edition defaults.
    if (clientType == KorvoStartValues::Enterprise || clientType == KorvoStartValues::Standard) {
        row.urlScheme = QString::fromLatin1(names.scheme);
        fillServers(row, edition, environment);
    }
    return row;
}
