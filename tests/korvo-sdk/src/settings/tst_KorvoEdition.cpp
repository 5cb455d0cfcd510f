#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoEditionTable.h"
#include "settings/KorvoServiceHosts.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

const QString kFeedBase = KorvoServiceHosts::updateStoreBase() + QStringLiteral("korvo-desktop-clients/");

QString feedUrl(const char *path)
{
    return kFeedBase + QLatin1String(path) + QStringLiteral("/Latest/Latest.xml");
}

QString api(const QString &host)
{
    return host + QStringLiteral("/117/src");
}

void setEdition(int clientType, quint64 flags, int environment)
{
    KorvoStartValues::setClientType(clientType);
    KorvoStartValues::setEditionFlags(flags);
    KorvoStartValues::setEnvironment(environment);
}

} // namespace

class tst_KorvoEdition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editionTable_data();
    void editionTable();
    void undefinedEditionsStopStartup_data();
    void undefinedEditionsStopStartup();
    void versionTexts_data();
    void versionTexts();
    void nightlyRing_data();
    void nightlyRing();
    void crashReportEndpoints();

private:
    QTemporaryDir m_data;
};

void tst_KorvoEdition::initTestCase()
{
    QVERIFY(m_data.isValid());
    qputenv("HOME", m_data.path().toLocal8Bit());
    KorvoAppContext::initDataPaths(m_data.path());
}

void tst_KorvoEdition::editionTable_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<int>("environment");
    QTest::addColumn<QString>("name"); // empty: undefined
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("companion");

    const QString llc = QStringLiteral("Korvo, LLC");
    const QString uvo = QStringLiteral("Uvo");
    const QString ent = api(KorvoServiceHosts::enterpriseMessagingHost());
    const QString alphaApi = KorvoServiceHosts::alphaApiHost();
    const quint64 gov = 0x18, ozk = 0x28;
    using K = KorvoStartValues;

    QTest::newRow("enterprise production") << 2 << quint64(0) << int(K::Production) << "KorvoEnterprise" << llc
        << feedUrl("Windows/KorvoEnterprise") << "korvoent" << ent << "";
    QTest::newRow("enterprise beta") << 2 << quint64(0) << int(K::Beta) << "KorvoEnterpriseBeta" << llc
        << feedUrl("Windows/KorvoEnterpriseBeta") << "korvoentbeta" << ent << "";
    QTest::newRow("enterprise alpha has no feed") << 2 << quint64(0) << int(K::Alpha) << "KorvoEnterpriseAlpha" << llc
        << "" << "korvoentalpha" << ent << "";
    QTest::newRow("enterprise gamma is undefined but keeps its server") << 2 << quint64(0) << int(K::Gamma) << ""
        << llc << "" << "" << ent << "";

    QTest::newRow("government production") << 1 << gov << int(K::Production) << "Uvo KorvoGov" << uvo
        << feedUrl("Windows/UvoKorvoGov") << "uvokorvogov" << api(KorvoServiceHosts::governmentHost(K::Production)) << "";
    QTest::newRow("government beta") << 1 << gov << int(K::Beta) << "Uvo KorvoGovBeta" << uvo
        << feedUrl("Windows/UvoKorvoGovBeta") << "uvokorvogovbeta" << api(KorvoServiceHosts::governmentHost(K::Beta)) << "";
    QTest::newRow("government gamma") << 1 << gov << int(K::Gamma) << "Uvo KorvoGovGamma" << uvo
        << "" << "uvokorvogovgamma" << api(KorvoServiceHosts::governmentHost(K::Gamma)) << "";
    QTest::newRow("government alpha uses the alpha API host") << 1 << gov << int(K::Alpha) << "Uvo KorvoGovAlpha" << uvo
        << "" << "uvokorvogovalpha" << api(alphaApi) << alphaApi;
    QTest::newRow("both government flags act as government") << 1 << quint64(0x38) << int(K::Production)
        << "Uvo KorvoGov" << uvo << feedUrl("Windows/UvoKorvoGov") << "uvokorvogov"
        << api(KorvoServiceHosts::governmentHost(K::Production)) << "";

    QTest::newRow("ozk production has no server and no feed") << 1 << ozk << int(K::Production) << "Uvo KorvoGovOzk" << uvo
        << "" << "uvokorvogovozk" << "" << "";
    QTest::newRow("ozk beta") << 1 << ozk << int(K::Beta) << "Uvo KorvoGovOzkBeta" << uvo
        << feedUrl("Windows/UvoKorvoGovOzkBeta") << "uvokorvogovozkbeta" << "" << "";
    QTest::newRow("ozk gamma") << 1 << ozk << int(K::Gamma) << "Uvo KorvoGovOzkGamma" << uvo
        << "" << "uvokorvogovozkgamma" << "" << "";
    QTest::newRow("ozk alpha takes the pro alpha scheme") << 1 << ozk << int(K::Alpha) << "Uvo KorvoGovOzkAlpha" << uvo
        << feedUrl("Windows/UvoKorvoGovOzkAlpha") << "korvoproalpha" << "" << "";

    QTest::newRow("pro production") << 1 << quint64(0) << int(K::Production) << "Korvo Pro" << llc
        << feedUrl("Windows/VizadOdi") << "vizadodi" << api(KorvoServiceHosts::proApiHost(K::Production)) << "";
    QTest::newRow("pro beta") << 1 << quint64(0) << int(K::Beta) << "VizadOdiBeta" << llc
        << feedUrl("Windows/VizadOdiBeta") << "korvoprobeta" << api(KorvoServiceHosts::proApiHost(K::Beta)) << "";
    QTest::newRow("pro gamma") << 1 << quint64(0) << int(K::Gamma) << "VizadOdiGamma" << llc
        << feedUrl("Windows/VizadOdiGamma") << "korvoprogamma" << api(KorvoServiceHosts::proApiHost(K::Gamma)) << "";
    QTest::newRow("pro alpha") << 1 << quint64(0) << int(K::Alpha) << "VizadOdiAlpha" << llc
        << feedUrl("Windows/VizadOdiAlpha") << "korvoproalpha" << api(alphaApi) << alphaApi;

    QTest::newRow("messenger type takes pro names without defaults") << 0 << quint64(0) << int(K::Production)
        << "Korvo Pro" << llc << feedUrl("Windows/VizadOdi") << "" << "" << "";
    QTest::newRow("unknown environment is undefined") << 2 << quint64(0) << 9 << "" << llc << "" << "" << "" << "";
}

void tst_KorvoEdition::editionTable()
{
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(int, environment);
    QFETCH(QString, name);
    QFETCH(QString, company);
    QFETCH(QString, feed);
    QFETCH(QString, scheme);
    QFETCH(QString, baseUrl);
    QFETCH(QString, companion);

    const KorvoEditionRow row = KorvoEditionTable::row(clientType, flags, environment);
    QCOMPARE(row.nameDefined, !name.isEmpty());
    QCOMPARE(row.displayName, name);
    QCOMPARE(row.companyName, company);
    QVERIFY(row.productDefined);

    setEdition(clientType, flags, environment);
    if (row.nameDefined)
        QCOMPARE(editionName(), name);
    QCOMPARE(companyName(), company);
    QCOMPARE(updateFeedUrl(), feed);
    initEditionDefaults();
    QCOMPARE(QString::fromLatin1(signInUrlScheme()), scheme);
    QCOMPARE(defaultBaseUrl(), baseUrl);
    QCOMPARE(defaultCompanionUrl(), companion);
}

void tst_KorvoEdition::undefinedEditionsStopStartup_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("message");
    QTest::newRow("enterprise gamma name") << "name" << "2 0 2" << "App not defined";
    QTest::newRow("out-of-range environment name") << "name" << "1 0 4" << "App not defined";
    QTest::newRow("pro out-of-range defaults") << "defaults" << "1 0 4" << "Product not defined";
}

// The fatal paths end the process, so they run in a child copy of this test.
void tst_KorvoEdition::undefinedEditionsStopStartup()
{
    QFETCH(QString, what);
    QFETCH(QString, edition);
    QFETCH(QString, message);
    QProcess child;
    QStringList args{QStringLiteral("--fatal-edition"), what};
    args += edition.split(QLatin1Char(' '));
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(child.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
}

void tst_KorvoEdition::versionTexts_data()
{
    QTest::addColumn<int>("packed");
    QTest::addColumn<int>("buildNumber");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("buildWithWord");
    QTest::addColumn<QString>("buildPlain");
    QTest::addColumn<QString>("full");
    QTest::newRow("build digits") << 60760801 << 0 << "6.76.8" << "build 1" << "001" << "6.76.8 001";
    QTest::newRow("build number wins") << 60760801 << 42 << "6.76.8" << "build 42" << "42" << "6.76.8 42";
    QTest::newRow("two-digit build") << 71234599 << 0 << "7.123.45" << "build 99" << "099" << "7.123.45 099";
}

void tst_KorvoEdition::versionTexts()
{
    QFETCH(int, packed);
    QFETCH(int, buildNumber);
    QFETCH(QString, version);
    QFETCH(QString, buildWithWord);
    QFETCH(QString, buildPlain);
    QFETCH(QString, full);
    setVersionNumbers(packed, buildNumber);
    QCOMPARE(packedVersion(), packed);
    QCOMPARE(versionString(false), version);
    QCOMPARE(versionString(true), QLatin1Char('v') + version);
    QCOMPARE(buildString(true), buildWithWord);
    QCOMPARE(buildString(false), buildPlain);
    QCOMPARE(fullVersionString(), full);
    int major = -1, minor = -1, patch = -1, build = -1;
    versionParts(&major, &minor, &patch, &build);
    QCOMPARE(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch), version);
    QCOMPARE(build, packed % 100);
}

void tst_KorvoEdition::nightlyRing_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("feed");
    QTest::newRow("absent") << QVariant() << false << feedUrl("Windows/VizadOdiBeta");
    QTest::newRow("false") << QVariant(false) << false << feedUrl("Windows/VizadOdiBeta");
    QTest::newRow("true") << QVariant(true) << false << feedUrl("Windows/VizadOdiBetaNightly");
    QTest::newRow("headless ignores the file") << QVariant(false) << true << feedUrl("Windows/VizadOdiBetaNightly");
}

void tst_KorvoEdition::nightlyRing()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, headless);
    QFETCH(QString, feed);
    {
        QSettings preferences(KorvoAppContext::dataPath(QStringLiteral("preferences")), QSettings::IniFormat);
        preferences.clear();
        if (stored.isValid())
            preferences.setValue(QStringLiteral("nightlyBetaRing"), stored);
    }
    setEdition(1, 0, KorvoStartValues::Beta);
    KorvoStartValues::setHeadless(headless);
    QCOMPARE(updateFeedUrl(), feed);
    KorvoStartValues::setHeadless(false);
}

void tst_KorvoEdition::crashReportEndpoints()
{
    const QRegularExpression dsn(QStringLiteral("^https://[0-9a-f]{32}@o[0-9]{16}\\.[a-z.]+/[0-9]{16}$"));
    QVERIFY2(dsn.match(crashReportDsn()).hasMatch(), qPrintable(crashReportDsn()));
    const QRegularExpression minidump(
        QStringLiteral("^https://o[0-9]{16}\\.[a-z.]+/api/[0-9]{16}/minidump/\\?sentry_key=[0-9a-f]{32}$"));
    QVERIFY2(minidump.match(crashReportMinidumpUrl()).hasMatch(), qPrintable(crashReportMinidumpUrl()));
}

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--fatal-edition") == 0) {
        setEdition(std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0), std::atoi(argv[5]));
        if (std::strcmp(argv[2], "name") == 0)
            editionName();
        else
            initEditionDefaults();
        return 0;
    }
    QCoreApplication app(argc, argv);
    tst_KorvoEdition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KorvoEdition.moc"
