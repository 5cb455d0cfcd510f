#include "runtime/KorvoCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/vfs.h>

namespace {

struct OptionSpec
{
    QStringList names;
    const char *valueName;
    const char *description;
};

// Options every build has, then the test options (not in production).
const OptionSpec kCommonOptions[] = {
    {{QStringLiteral("angle")}, nullptr, "Use OpenGL Angle libraries."},
    {{QStringLiteral("desktop")}, nullptr, "Use OpenGL Desktop libraries."},
    {{QStringLiteral("logging")}, nullptr, "Force logging enabled."},
    {{QStringLiteral("datalocation")}, "dirPath", "Set path for application data directory."},
};

const OptionSpec kTestOptions[] = {
    {{QStringLiteral("environment")}, "env", "Specify environment (alpha, beta, gamma, or production)"},
    {{QStringLiteral("clientType")}, "type", "Specify client type (korvo,korvoGov,korvoGovOZK,korvoEnterprise)"},
    {{QStringLiteral("baseURL")}, "URL", "Sets baseURL of client to override internal settngs."},
    {{QStringLiteral("headless")}, nullptr, "Run client in headless testing mode."},
    {{QStringLiteral("headlessport")}, "port", "Custom port for headless testing"},
    {{QStringLiteral("nocrypt")}, nullptr, "Database encryption disabled."},
    {{QStringLiteral("dbdump")}, nullptr, "Dump database summary contents to logging."},
    {{QStringLiteral("vdump")}, nullptr, "Dump user validation data to logging."},
    {{QStringLiteral("cdump")}, "vgroupID", "Dump conversation data to logging."},
    {{QStringLiteral("user")}, "username", "Configures test user account."},
    {{QStringLiteral("usercaptest")}, "numUsers", "Perform user capacity test."},
    {{QStringLiteral("debugsyncingconvos")}, nullptr, "Debug syncing convos."},
    {{QStringLiteral("debugcontactbackup")}, nullptr, "Debug contact backup."},
    {{QStringLiteral("auditmsgs")}, nullptr, "Audit all database messages to an output log."},
    {{QStringLiteral("noinstancecheck")}, nullptr, "Skips check to prevent multiple instances from running on device."},
    {{QStringLiteral("disablekeychain")}, nullptr, "Disable OS keychain, use legacy file-based storage only."},
};

const OptionSpec kConfigFileOption = {
    {QStringLiteral("configfile")}, "filePath",
    "Set filepath to automatically load Enterprise configuration at startup."};

void addOption(QCommandLineParser &parser, const OptionSpec &spec)
{
    const QString description = QCoreApplication::translate("KorvoRuntime", spec.description);
    if (spec.valueName)
        parser.addOption(QCommandLineOption(spec.names, description, QString::fromLatin1(spec.valueName)));
    else
        parser.addOption(QCommandLineOption(spec.names, description));
}

// Cuts the list after the first deep-link URL; returns how many arguments
// followed it.
int truncateAfterDeepLink(QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        if (!KorvoCommandLine::isDeepLinkShaped(arguments.at(i)))
            continue;
        const int following = int(arguments.size()) - i - 1;
        arguments = arguments.mid(0, i + 1);
        return following;
    }
    return 0;
}

bool applyEnvironment(const QString &value, KorvoCommandLine::Outcome &outcome)
{
    static const QStringList names = {QStringLiteral("alpha"), QStringLiteral("beta"),
                                      QStringLiteral("gamma"), QStringLiteral("production")};
    const int index = int(names.indexOf(value));
    if (index < 0) {
        outcome.criticalLine = QStringLiteral("Invalid environment value specified. value = ") + value;
        return false;
    }
    outcome.environment = index;
    outcome.options.environmentOverride = true;
    outcome.options.environmentText = value;
    return true;
}

bool applyClientType(const QString &value, KorvoCommandLine::Outcome &outcome)
{
    if (value == QLatin1String("korvo")) {
        outcome.clientType = 1;
    } else if (value == QLatin1String("korvoGov")) {
        outcome.clientType = 1;
        outcome.editionFlags |= 0x18;
    } else if (value == QLatin1String("korvoGovOZK")) {
        outcome.clientType = 1;
        outcome.editionFlags |= 0x28;
    } else if (value == QLatin1String("korvoEnterprise")) {
        outcome.clientType = 2;
    } else {
        outcome.criticalLine = QStringLiteral("Invalid client type specified. value = ") + value;
        return false;
    }
    outcome.options.clientTypeOverride = true;
    outcome.options.clientTypeText = value;
    return true;
}

// Applies the test options; false when a value ends the process.
bool applyTestOptions(const QCommandLineParser &parser, KorvoCommandLine::Outcome &outcome)
{
    KorvoStartOptions &o = outcome.options;
    auto isSet = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };
    o.headless = isSet("headless");
    if (isSet("headlessport"))
        o.headlessPort = value("headlessport").toInt(nullptr, 10);
    o.databaseEncryption = !isSet("nocrypt");
    o.databaseDump = isSet("dbdump");
    o.validationDump = isSet("vdump");
    o.debugSyncingConvos = isSet("debugsyncingconvos");
    o.debugContactBackup = isSet("debugcontactbackup");
    o.auditMessages = isSet("auditmsgs");
    if ((o.convoDump = isSet("cdump")))
        o.convoDumpId = value("cdump");
    if ((o.testUser = isSet("user")))
        o.testUserName = value("user");
    if ((o.capacityTest = isSet("usercaptest")))
        o.capacityUsers = value("usercaptest").toInt(nullptr, 10);
    if ((o.baseUrlOverride = isSet("baseURL")))
        o.baseUrl = value("baseURL");
    if (isSet("environment") && !applyEnvironment(value("environment"), outcome))
        return false;
    if (isSet("clientType") && !applyClientType(value("clientType"), outcome))
        return false;
    o.allowSecondInstance = isSet("noinstancecheck");
    o.keychainDisabled = isSet("disablekeychain");
    return true;
}

void endWith(KorvoCommandLine::Outcome &outcome, int code)
{
    outcome.exit = true;
    outcome.exitCode = code;
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool KorvoCommandLine::requestsHelp(const QString &argument)
{
    return argument.contains(QLatin1String("-help")) || argument.contains(QLatin1String("-?"))
        || argument == QLatin1String("-h") || argument == QLatin1String("--h");
}

bool KorvoCommandLine::requestsVersion(const QString &argument)
{
    return argument.contains(QLatin1String("-version")) || argument == QLatin1String("-v")
        || argument == QLatin1String("--v");
}

bool KorvoCommandLine::isDeepLinkShaped(const QString &argument)
{
    const int colon = argument.indexOf(QLatin1Char(':'));
    return colon > 0 && !argument.startsWith(QLatin1Char('-'))
        && argument.left(colon).contains(QLatin1String("korvo"), Qt::CaseInsensitive);
}

KorvoCommandLine::Outcome KorvoCommandLine::parse(const QStringList &givenArguments,
                                                   const Context &context)
{
    Outcome outcome;
    outcome.clientType = context.clientType;
    outcome.editionFlags = context.editionFlags;
    outcome.environment = context.environment;
    const bool production = context.environment == 3;
    QStringList arguments = givenArguments;
    if (!arguments.isEmpty())
        outcome.options.programPath = arguments.first();
    for (const QString &argument : arguments) {
        if (requestsHelp(argument) || requestsVersion(argument))
            outcome.helpOrVersionRequested = true;
    }
    outcome.injectedAfterDeepLink = truncateAfterDeepLink(arguments);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(context.editionName + QLatin1Char(' ') + context.versionText);
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption helpOption =
        production ? QCommandLineOption({QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("?")},
                                        QCoreApplication::translate("KorvoRuntime",
                                                                    "Displays help on commandline options."))
                   : parser.addHelpOption();
    if (production)
        parser.addOption(helpOption);
    for (const OptionSpec &spec : kCommonOptions)
        addOption(parser, spec);
    if (!production) {
        for (const OptionSpec &spec : kTestOptions)
            addOption(parser, spec);
    }
    outcome.options.configFileRegistered = context.clientType == 2;
    if (outcome.options.configFileRegistered)
        addOption(parser, kConfigFileOption);

    const QString program = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    if (!parser.parse(arguments)) {
        outcome.standardError = program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n');
        endWith(outcome, 1);
        return outcome;
    }
    if (parser.isSet(versionOption)) {
        outcome.standardOutput = program + QLatin1Char(' ') + context.versionText + QLatin1Char('\n');
        endWith(outcome, 0);
        return outcome;
    }
    if (parser.isSet(helpOption)) {
        outcome.standardOutput = parser.helpText();
        endWith(outcome, 0);
        return outcome;
    }
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        outcome.options.positionalUrl = positional.first();

    outcome.options.forceLogging = parser.isSet(QStringLiteral("logging"));
    if (!production && !applyTestOptions(parser, outcome)) {
        endWith(outcome, 0);
        return outcome;
    }
    if ((outcome.options.dataLocation = parser.isSet(QStringLiteral("datalocation"))))
        outcome.options.dataLocationPath = parser.value(QStringLiteral("datalocation"));
    if (outcome.options.configFileRegistered
        && (outcome.options.configFile = parser.isSet(QStringLiteral("configfile"))))
        outcome.options.configFilePath = parser.value(QStringLiteral("configfile"));
    return outcome;
}

QString KorvoCommandLine::optionStatesLine(const KorvoStartOptions &o, int clientType,
                                           const QString &editionName, const QString &versionText,
                                           bool production)
{
    QString line = QStringLiteral("OPTION STATES: ") + editionName + QLatin1Char(' ') + versionText;
    auto entry = [&line](const char *label, bool on) {
        line += QLatin1String(label) + flag(on);
    };
    auto detail = [&line](bool on, const char *label, const QString &value) {
        if (on)
            line += QLatin1String(label) + value;
    };
    if (production) {
        entry("\n\tForce Logging:\t\t", o.forceLogging);
        entry("\n\tData Location:\t\t", o.dataLocation);
        detail(o.dataLocation, "\t path = ", QStringLiteral("<redacted>"));
        if (clientType == 2) {
            entry("\n\tConfiguration File:\t\t", o.configFile);
            detail(o.configFile, "\t filepath = ", o.configFilePath);
        }
        return line;
    }
    entry("\n\tEnvironment Override: \t", o.environmentOverride);
    detail(o.environmentOverride, "\t environmentType = ", o.environmentText);
    entry("\n\tClientType Override: \t", o.clientTypeOverride);
    detail(o.clientTypeOverride, "\t clientType = ", o.clientTypeText);
    entry("\n\tBaseURL Override: \t", o.baseUrlOverride);
    detail(o.baseUrlOverride, "\t baseURL = ", o.baseUrl);
    entry("\n\tHeadless Test Mode:\t", o.headless);
    entry("\n\tHeadless Test Port:\t", o.headlessPort != 0);
    entry("\n\tForce Logging:\t\t", o.forceLogging);
    entry("\n\tDatabase Encryption:\t", o.databaseEncryption);
    entry("\n\tDatabase Dump:\t\t", o.databaseDump);
    entry("\n\tUser Validation Dump:\t", o.validationDump);
    entry("\n\tConvo Dump:\t\t", o.convoDump);
    detail(o.convoDump, "\t convoId = ", o.convoDumpId);
    entry("\n\tDebug Syncing Convos:\t", o.debugSyncingConvos);
    entry("\n\tDebug Contact Backup:\t", o.debugContactBackup);
    entry("\n\tAudit Messages:\t\t", o.auditMessages);
    entry("\n\tUser Account Test: \t", o.testUser);
    detail(o.testUser, "\t userId = ", o.testUserName);
    entry("\n\tUser Capacity Test:\t", o.capacityTest);
    detail(o.capacityTest, "\t numUsers = ", QString::number(o.capacityUsers));
    entry("\n\tData Location:\t\t", o.dataLocation);
    detail(o.dataLocation, "\t path = ", o.dataLocationPath);
    entry("\n\tDisable Keychain:\t", o.keychainDisabled);
    entry("\n\tConfiguration File:\t\t", o.configFile);
    detail(o.configFile, "\t filepath = ", o.configFilePath);
    if (!o.deepLinkUrl.isEmpty())
        line += QStringLiteral("\n\tDeeplink:\t") + o.deepLinkUrl;
    return line;
}

QString KorvoCommandLine::expandEnvironmentReferences(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray name = match.captured(1).toLocal8Bit();
        result += text.mid(last, match.capturedStart() - last);
        result += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData())
                                                               : match.captured(0);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

QString KorvoCommandLine::dataDirectoryUnder(const QString &location, const QString &editionName)
{
    QString directory = location;
    if (!directory.endsWith(QLatin1Char('/')) && !directory.endsWith(QLatin1Char('\\')))
        directory += QLatin1Char('/');
    return directory + QStringLiteral("Korvo/") + editionName;
}

bool KorvoCommandLine::isNetworkPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return true;
    // The file system of the nearest existing folder on the way to the path.
    QString probe = QFileInfo(path).absoluteFilePath();
    while (!probe.isEmpty() && !QFileInfo::exists(probe))
        probe = QFileInfo(probe).absolutePath() == probe ? QString() : QFileInfo(probe).absolutePath();
    struct statfs info = {};
    if (probe.isEmpty() || statfs(QFile::encodeName(probe).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x564CUL:      // NCP
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
        return true;
    default:
        return false;
    }
}

KorvoCommandLine::LocationProblem KorvoCommandLine::checkDataLocation(const QString &path)
{
    if (path.isEmpty())
        return LocationProblem::None;
    if (isNetworkPath(path))
        return LocationProblem::NetworkPath;
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir() || !info.isWritable())
        return LocationProblem::NotWritableDirectory;
    return LocationProblem::None;
}
