#include "runtime/KorvoCommandLine.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void argvTable_data();
    void argvTable();
    void deepLinkOnlyWithTheEditionScheme_data();
    void deepLinkOnlyWithTheEditionScheme();
    void clientTypeRewritesTypeAndFlags_data();
    void clientTypeRewritesTypeAndFlags();
    void configFileOnlyForEnterpriseFromMain();
    void environmentReferencesExpand();
    void dataLocationChecks_data();
    void dataLocationChecks();
    void optionStatesRedactPathInProduction();
};

namespace {

KorvoCommandLine::Context context(bool production, int clientType = 1)
{
    KorvoCommandLine::Context c;
    c.clientType = clientType;
    c.environment = production ? 3 : 0;
    c.editionName = QStringLiteral("VizadOdiAlpha");
    c.versionText = QStringLiteral("v6.76.8");
    return c;
}

QStringList args(const QString &line)
{
    return QStringList{QStringLiteral("/opt/korvo/korvo-enterprise")} + QProcess::splitCommand(line);
}

} // namespace

void tst_CommandLine::argvTable_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");     // expected in stdout, stderr or the critical line
    QTest::addColumn<int>("injected");
    QTest::addColumn<QString>("positional");
    QTest::addColumn<bool>("logging");

    QTest::newRow("help") << "-help" << false << true << 0 << "--datalocation <dirPath>" << 0 << "" << false;
    QTest::newRow("help in production") << "-?" << true << true << 0 << "Displays help on commandline options." << 0 << "" << false;
    QTest::newRow("version") << "--version" << false << true << 0 << "v6.76.8" << 0 << "" << false;
    QTest::newRow("--helpme is only an unknown option") << "--helpme" << false << true << 1 << "helpme" << 0 << "" << false;
    QTest::newRow("test option in production") << "-nocrypt" << true << true << 1 << "nocrypt" << 0 << "" << false;
    QTest::newRow("environment in production") << "-environment beta" << true << true << 1 << "environment" << 0 << "" << false;
    QTest::newRow("bad environment") << "-environment staging" << false << true << 0
                                     << "Invalid environment value specified. value = staging" << 0 << "" << false;
    QTest::newRow("environment is case-sensitive") << "-environment Beta" << false << true << 0
                                                   << "value = Beta" << 0 << "" << false;
    QTest::newRow("bad clientType") << "--clientType korvoPro" << false << true << 0
                                    << "Invalid client type specified. value = korvoPro" << 0 << "" << false;
    QTest::newRow("options after a deep link are dropped") << "korvo://x -logging" << false << false << 0 << ""
                                                           << 1 << "korvo://x" << false;
    QTest::newRow("logging before a deep link counts") << "-logging KORVOproalpha://x a b" << false << false << 0
                                                      << "" << 2 << "KORVOproalpha://x" << true;
    QTest::newRow("a drive path is no deep link") << "C:\\data -logging" << false << false << 0 << "" << 0
                                                  << "C:\\data" << true;
    QTest::newRow("other:thing is no deep link") << "other:thing -logging" << false << false << 0 << "" << 0
                                                 << "other:thing" << true;
    QTest::newRow("two dashes equal one") << "--logging" << false << false << 0 << "" << 0 << "" << true;
    QTest::newRow("missing value") << "-datalocation" << false << true << 1 << "datalocation" << 0 << "" << false;
}

void tst_CommandLine::argvTable()
{
    QFETCH(QString, line);
    QFETCH(bool, production);
    QFETCH(bool, exits);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(int, injected);
    QFETCH(QString, positional);
    QFETCH(bool, logging);

    const KorvoCommandLine::Outcome outcome = KorvoCommandLine::parse(args(line), context(production));
    QCOMPARE(outcome.exit, exits);
    if (exits) {
        QCOMPARE(outcome.exitCode, exitCode);
        const QString all = outcome.standardOutput + outcome.standardError + outcome.criticalLine;
        QVERIFY2(all.contains(output), qPrintable(all));
        return;
    }
    QCOMPARE(outcome.injectedAfterDeepLink, injected);
    QCOMPARE(outcome.options.positionalUrl, positional);
    QCOMPARE(outcome.options.forceLogging, logging);
    QCOMPARE(outcome.options.programPath, QStringLiteral("/opt/korvo/korvo-enterprise"));
}

void tst_CommandLine::deepLinkOnlyWithTheEditionScheme_data()
{
    QTest::addColumn<QString>("positional");
    QTest::addColumn<QString>("deepLink");
    QTest::newRow("the edition's scheme") << "korvoproalpha://signin?code=1" << "korvoproalpha://signin?code=1";
    QTest::newRow("scheme in other case") << "KorvoProAlpha://x" << "KorvoProAlpha://x";
    QTest::newRow("another korvo scheme") << "korvo://x" << "";
    QTest::newRow("other:thing") << "other:thing" << "";
    QTest::newRow("a drive path") << "C:\\data" << "";
}

void tst_CommandLine::deepLinkOnlyWithTheEditionScheme()
{
    QFETCH(QString, positional);
    QFETCH(QString, deepLink);
    KorvoStartOptions options;
    options.positionalUrl = positional;
    options.acceptDeepLink(QStringLiteral("korvoproalpha"));
    QCOMPARE(options.deepLinkUrl, deepLink);
}

void tst_CommandLine::clientTypeRewritesTypeAndFlags_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::newRow("korvo") << "korvo" << 1 << quint64(0);
    QTest::newRow("korvoGov") << "korvoGov" << 1 << quint64(0x18);
    QTest::newRow("korvoGovOZK") << "korvoGovOZK" << 1 << quint64(0x28);
    QTest::newRow("korvoEnterprise") << "korvoEnterprise" << 2 << quint64(0);
}

void tst_CommandLine::clientTypeRewritesTypeAndFlags()
{
    QFETCH(QString, value);
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    const auto outcome = KorvoCommandLine::parse(args(QStringLiteral("-clientType ") + value + QStringLiteral(" -environment gamma")),
                                                 context(false));
    QVERIFY(!outcome.exit);
    QCOMPARE(outcome.clientType, clientType);
    QCOMPARE(outcome.editionFlags, flags);
    QCOMPARE(outcome.environment, 2);
    QVERIFY(outcome.options.clientTypeOverride);
}

void tst_CommandLine::configFileOnlyForEnterpriseFromMain()
{
    // Registered from main's client type, before any override applies.
    auto outcome = KorvoCommandLine::parse(args(QStringLiteral("-configfile /x.cfg")), context(false, 2));
    QVERIFY(!outcome.exit);
    QVERIFY(outcome.options.configFile);
    QCOMPARE(outcome.options.configFilePath, QStringLiteral("/x.cfg"));
    outcome = KorvoCommandLine::parse(args(QStringLiteral("-clientType korvoEnterprise -configfile /x.cfg")),
                                      context(false, 1));
    QVERIFY(outcome.exit);
    QCOMPARE(outcome.exitCode, 1);
}

void tst_CommandLine::environmentReferencesExpand()
{
    qputenv("KORVO_TEST_PLACE", "/srv/place");
    qunsetenv("KORVO_TEST_UNSET");
    QCOMPARE(KorvoCommandLine::expandEnvironmentReferences(QStringLiteral("%KORVO_TEST_PLACE%\\X")),
             QStringLiteral("/srv/place\\X"));
    QCOMPARE(KorvoCommandLine::expandEnvironmentReferences(QStringLiteral("%KORVO_TEST_UNSET%/a %")),
             QStringLiteral("%KORVO_TEST_UNSET%/a %"));
    QCOMPARE(KorvoCommandLine::dataDirectoryUnder(QStringLiteral("/srv/place/X"), QStringLiteral("Korvo Pro")),
             QStringLiteral("/srv/place/X/Korvo/Korvo Pro"));
    QCOMPARE(KorvoCommandLine::dataDirectoryUnder(QStringLiteral("/srv/"), QStringLiteral("E")),
             QStringLiteral("/srv/Korvo/E"));
}

void tst_CommandLine::dataLocationChecks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("problem");
    QTemporaryDir dir;
    QTest::newRow("empty passes") << QString() << int(KorvoCommandLine::LocationProblem::None);
    QTest::newRow("two slashes") << "//server/share" << int(KorvoCommandLine::LocationProblem::NetworkPath);
    QTest::newRow("two backslashes") << "\\\\server\\share" << int(KorvoCommandLine::LocationProblem::NetworkPath);
    QTest::newRow("missing folder") << "/nonexistent/korvo" << int(KorvoCommandLine::LocationProblem::NotWritableDirectory);
    QTest::newRow("a file") << "/etc/hostname" << int(KorvoCommandLine::LocationProblem::NotWritableDirectory);
    QTest::newRow("local folder") << QDir::tempPath() << int(KorvoCommandLine::LocationProblem::None);
}

void tst_CommandLine::dataLocationChecks()
{
    QFETCH(QString, path);
    QFETCH(int, problem);
    QCOMPARE(int(KorvoCommandLine::checkDataLocation(path)), problem);
}

void tst_CommandLine::optionStatesRedactPathInProduction()
{
    KorvoStartOptions options;
    options.dataLocation = true;
    options.dataLocationPath = QStringLiteral("/home/alice/secret");
    const QString production = KorvoCommandLine::optionStatesLine(options, 1, QStringLiteral("Korvo Pro"),
                                                                  QStringLiteral("v6.76.8"), true);
    QVERIFY(production.startsWith(QStringLiteral("OPTION STATES: Korvo Pro v6.76.8\n\tForce Logging:\t\tfalse")));
    QVERIFY(production.contains(QStringLiteral("\n\tData Location:\t\ttrue\t path = <redacted>")));
    QVERIFY(!production.contains(QStringLiteral("alice")));
    const QString test = KorvoCommandLine::optionStatesLine(options, 1, QStringLiteral("E"), QStringLiteral("v1"), false);
    QVERIFY(test.contains(QStringLiteral("\t path = /home/alice/secret")));
    QVERIFY(test.contains(QStringLiteral("\n\tDatabase Encryption:\ttrue")));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
