#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"

#include "support/SettingsTestEnv.h"
#include "FakeEnvironmentAccount.h"
#include "FakeEnvironmentServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

QJsonObject fixture(const QString &name)
{
    QFile f(QStringLiteral(ENV_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The named properties as JSON, for comparison with a fixture.
QJsonObject dump(const EnvironmentMgr &env, const QStringList &names)
{
    QJsonObject out;
    for (const QString &name : names) {
        QVariant v = env.property(name.toLatin1());
        if (v.userType() == QMetaType::fromType<EnvironmentMgr::InviteUser>().id()
            || v.userType() == QMetaType::fromType<EnvironmentMgr::VerificationMode>().id())
            v = v.toInt();
        out.insert(name, QJsonValue::fromVariant(v));
    }
    return out;
}

} // namespace

class tst_EnvironmentPolicy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sequenceGivesExpectedDump();
    void restartReappliesStoredSubsetWithoutDrift();
    void stamps_data();
    void stamps();
    void perKeyRules_data();
    void perKeyRules();
    void koaBlockDependsOnSave();
    void trustedDataFormat();
    void readReceiptsAndMetrics();
    void textEntry();

private:
    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<KorvoNetworkServers> m_servers;
};

void tst_EnvironmentPolicy::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoStartValues::setRuntimeMode(1);
    createSettingsStore();
    m_servers = std::make_unique<KorvoNetworkServers>();
}

void tst_EnvironmentPolicy::cleanup()
{
    m_servers.reset();
    releaseSettingsStore();
    m_env.reset();
}

void tst_EnvironmentPolicy::sequenceGivesExpectedDump()
{
    FakeEnvironmentAccount account;
    EnvironmentMgr env;
    env.setSession(&account);
    QVERIFY(env.applyUserSettings(fixture("policy_login.json"), true));
    QVERIFY(env.applyUserSettings(fixture("policy_push.json"), true));
    LogCapture log;
    QVERIFY(!env.applyUserSettings(fixture("policy_stale.json"), true));
    QVERIFY(log.contains("ENVIRONMENT MANAGER: Ignoring User Settings Update, same/older than last update.(Last: 121 >= Update: 119)"));

    const QJsonObject expected = fixture("expected_after_sequence.json");
    const QJsonObject actual = dump(env, expected.keys());
    for (const QString &key : expected.keys())
        QVERIFY2(actual.value(key) == expected.value(key),
                 qPrintable(key + ": " + QJsonDocument(QJsonObject{{key, actual.value(key)}}).toJson(QJsonDocument::Compact)));
    QVERIFY(env.enabled2FA());
    QVERIFY(!env.active2FA());
    QCOMPARE(env.lastPermmod(), 121u);
    QVERIFY(!env.translationAvailable()); // absent in the last update

    const QJsonObject stored = QJsonDocument::fromJson(account.env.toUtf8()).object();
    QCOMPARE(stored.value("permmod").toInt(), 121);
    QCOMPARE(stored.value("maxUploadSize").toInteger(), 10000000); // the policy's own value
    QCOMPARE(stored.value("destructOnRead").toArray(), (QJsonArray{5, 60, 1800}));
    QCOMPARE(stored.value("CALLING").toObject().value("forceTcpCall").toBool(), true);
    QVERIFY(!stored.contains("maxTTL"));
    QCOMPARE(account.saves, 2);
}

void tst_EnvironmentPolicy::restartReappliesStoredSubsetWithoutDrift()
{
    FakeEnvironmentAccount account;
    QJsonObject before;
    const QStringList subset = {"forceDeviceLockout", "maxAutoDownloadSize", "maxUploadSize",
                                "canChangePassword", "canResetPassword", "alwaysReauthenticate",
                                "userNameRules", "canAddContact", "onlyShowInNetwork",
                                "canCreateRoom", "roomsEnabled", "verificationMode",
                                "canStart11Call", "canVideoCall", "forceTcpCall"};
    {
        EnvironmentMgr env;
        env.setSession(&account);
        env.applyUserSettings(fixture("policy_login.json"), true);
        env.applyUserSettings(fixture("policy_push.json"), true);
        before = dump(env, subset);
    }
    const QString storedText = account.env;
    for (int start = 0; start < 3; ++start) {
        EnvironmentMgr env;
        env.setSession(&account);
        QVERIFY(env.applyUserSettingsText(account.env, false));
        const QJsonObject after = dump(env, subset);
        for (const QString &key : subset)
            QVERIFY2(after.value(key) == before.value(key), qPrintable(QString("start %1: %2").arg(start).arg(key)));
        QCOMPARE(env.maxUploadSize().toLongLong(), qint64(10485760));
        QCOMPARE(env.maxMessageBOR(), 0); // not part of the subset
        // The subset rebuilt from itself is the subset; only the two choice
        // lists follow maxTTL and maxBOR, which the subset does not carry.
        QJsonObject rebuilt = env.storedSettings();
        QJsonObject original = QJsonDocument::fromJson(storedText.toUtf8()).object();
        for (const char *key : {"availableEnvelopeTTL", "destructOnRead"}) {
            rebuilt.remove(key);
            original.remove(key);
        }
        QCOMPARE(rebuilt, original);
        // The login answer then brings the policy with the same stamp.
        QVERIFY(env.applyUserSettings(fixture("policy_push.json"), true));
        const QJsonObject saved = QJsonDocument::fromJson(account.env.toUtf8()).object();
        QCOMPARE(saved.value("maxUploadSize").toInteger(), 10000000);
        QCOMPARE(env.maxUploadSize().toLongLong(), qint64(10485760));
    }
}

void tst_EnvironmentPolicy::stamps_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("update");
    QTest::addColumn<bool>("applied");
    QTest::newRow("older") << 120 << 119 << false;
    QTest::newRow("same") << 120 << 120 << true;
    QTest::newRow("newer") << 120 << 121 << true;
    QTest::newRow("no last stamp") << 0 << 3 << true;
    QTest::newRow("unsigned comparison") << 120 << -1 << true; // reads as 4294967295
}

void tst_EnvironmentPolicy::stamps()
{
    QFETCH(int, last);
    QFETCH(int, update);
    QFETCH(bool, applied);
    EnvironmentMgr env;
    env.setLastPermmod(quint32(last));
    QCOMPARE(env.applyUserSettings(QJsonObject{{"permmod", update}, {"filesEnabled", false}}, false), applied);
    QCOMPARE(env.filesEnabled(), !applied);
}

void tst_EnvironmentPolicy::perKeyRules_data()
{
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("shredder absent resets it")
        << QJsonObject{{"shredder", QJsonObject{{"canProcessInBackground", false}, {"intensity", 40}}}}
        << QJsonObject{{"filesEnabled", true}}
        << QVariantMap{{"shredderCanProcessInBackground", true}, {"shredderIntensity", 10}};
    QTest::newRow("rich profile card only for 1")
        << QJsonObject{{"enableRichProfileCard", 1}} << QJsonObject{{"enableRichProfileCard", 2}}
        << QVariantMap{{"enableRichProfileCard", false}};
    QTest::newRow("forced KOA offers it too")
        << QJsonObject{} << QJsonObject{{"forceOpenAccess", true}, {"enableOpenAccessOption", false}}
        << QVariantMap{{"enableKOA", true}, {"forceKOA", true}};
    QTest::newRow("unchanged false rooms keep room creation")
        << QJsonObject{{"roomsEnabled", false}} << QJsonObject{{"roomsEnabled", false}, {"canCreateRoom", true}}
        << QVariantMap{{"canCreateRoom", true}};
    QTest::newRow("wrong JSON types fall back")
        << QJsonObject{} << QJsonObject{{"filesEnabled", "yes"}, {"maxBOR", "60"}}
        << QVariantMap{{"filesEnabled", false}, {"maxMessageBOR", 0}};
}

void tst_EnvironmentPolicy::perKeyRules()
{
    QFETCH(QJsonObject, first);
    QFETCH(QJsonObject, second);
    QFETCH(QVariantMap, expected);
    EnvironmentMgr env;
    if (!first.isEmpty())
        QVERIFY(env.applyUserSettings(first, false));
    QVERIFY(env.applyUserSettings(second, false));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(env.property(it.key().toLatin1()) == it.value(), qPrintable(it.key()));
}

void tst_EnvironmentPolicy::koaBlockDependsOnSave()
{
    EnvironmentMgr env;
    bool stopped = false;
    connect(&env, &EnvironmentMgr::signalKoaProxyStopRequested, this, [&] { stopped = true; });
    FakeEnvironmentRuntime runtime;
    runtime.servers = m_servers.get();
    env.setRuntime(&runtime);
    KorvoSettings::setEnableProxy(KorvoSettings::instance(), true);
    KorvoSettings::setForceKOA(m_servers.get(), true);
    QVERIFY(env.applyUserSettings(QJsonObject{{"enableOpenAccessOption", true},
                                              {"censorshipProxyConfigV1", "v1"},
                                              {"koaRegions", "eu,us"}},
                                  true));
    QCOMPARE(KorvoSettings::envKOARegions(m_servers.get()), QString("eu,us"));
    QVERIFY(env.applyUserSettings(QJsonObject{{"filesEnabled", true}}, false)); // stored subset at start
    QVERIFY(env.enableKOA());
    QCOMPARE(env.configKOAVendor(), QString("v1"));
    QVERIFY(!stopped);
    QSignalSpy koa(&env, &EnvironmentMgr::onEnableKOAChanged);
    QVERIFY(env.applyUserSettings(QJsonObject{{"filesEnabled", true}}, true)); // from the server
    QVERIFY(!env.enableKOA());
    QVERIFY(env.configKOAVendor().isEmpty());
    QVERIFY(stopped);
    QCOMPARE(koa.count(), 1);
    QCOMPARE(koa.first().first().toBool(), false);
    QVERIFY(!KorvoSettings::forceKOA(m_servers.get()));
}

void tst_EnvironmentPolicy::trustedDataFormat()
{
    KorvoStartValues::setEnvironment(KorvoStartValues::Production);
    EnvironmentMgr env;
    env.applyUserSettings(QJsonObject{{"enableTrustedDataFormat", true},
                                      {"trustedDataFormat", QJsonObject{{"url", "https://tdf"}}}},
                          false);
    QVERIFY(!env.tdfEnabled());
    QVERIFY(env.tdfSettings().isEmpty());

    KorvoStartValues::setEnvironment(KorvoStartValues::Alpha);
    LogCapture log;
    QSignalSpy order(&env, &EnvironmentMgr::signalMessageForwardingEnabledChanged);
    env.applyUserSettings(QJsonObject{{"enableTrustedDataFormat", true},
                                      {"trustedDataFormat", QJsonObject{{"provider", "p"}}}},
                          false);
    QVERIFY(env.tdfEnabled());
    QCOMPARE(order.count(), 1);
    QVERIFY(env.enforceTdfFiles()); // defaulted on while the switch is on
    QVERIFY(log.contains("TDF SETTINGS: TDF IS ENABLED BUT DID NOT RECEIVE URL"));
    env.applyUserSettings(QJsonObject{{"filesEnabled", true}}, false);
    QVERIFY(!env.tdfEnabled()); // absent: turned off
}

void tst_EnvironmentPolicy::readReceiptsAndMetrics()
{
    EnvironmentMgr env;
    FakeEnvironmentMessaging messaging;
    env.setMessaging(&messaging);
    int &answer = messaging.readReceiptAnswer;
    QList<bool> metrics;
    connect(&env, &EnvironmentMgr::signalClientMetricsConfigured, this, [&](bool on, const QJsonObject &cfg) {
        metrics << on;
        QCOMPARE(cfg.value("region").toString(), on ? QString("eu") : QString());
    });
    const QJsonObject first{{"readReceiptConfig", QJsonObject{{"v", 1}}}};
    env.applyUserSettings(first, false);
    QCOMPARE(env.readReceiptConfig().value("v").toInt(), 1);
    answer = -1;
    LogCapture log;
    env.applyUserSettings(QJsonObject{{"readReceiptConfig", QJsonObject{{"v", 2}}}}, false);
    QCOMPARE(env.readReceiptConfig().value("v").toInt(), 1);
    QVERIFY(log.contains("ReadReceipt: Unable to process configuration message."));

    QSignalSpy translation(&env, &EnvironmentMgr::isTranslationAvailableChanged);
    QSignalSpy available(&env, &EnvironmentMgr::isMetricsAvailableChanged);
    env.applyUserSettings(QJsonObject{{"enableClientMetrics", true},
                                      {"clientMetricsConfig", QJsonObject{{"region", "eu"}}}},
                          false);
    env.applyUserSettings(QJsonObject{{"enableClientMetrics", true},
                                      {"clientMetricsConfig", QJsonObject{{"region", "eu"}}}},
                          false);
    env.applyUserSettings(QJsonObject{{"enableClientMetrics", false}}, false);
    QCOMPARE(metrics, (QList<bool>{true, true, false}));
    QCOMPARE(available.count(), 2);
    QCOMPARE(translation.count(), 3);
    QCOMPARE(translation.last().first().toBool(), false);
}

void tst_EnvironmentPolicy::textEntry()
{
    EnvironmentMgr env;
    QVERIFY(!env.applyUserSettingsText(QString(), true));
    QVERIFY(!env.applyUserSettingsText("{not json", true));
    QVERIFY(!env.applyUserSettings(QJsonObject(), true));
    QVERIFY(env.applyUserSettingsText(R"({"permmod": 5, "maxTTL": 86400})", true));
    QCOMPARE(env.maxMessageTTL(), 86400);
}

QTEST_GUILESS_MAIN(tst_EnvironmentPolicy)
#include "tst_EnvironmentPolicy.moc"
