#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"

#include "support/SettingsTestEnv.h"
#include "FakeEnvironmentServices.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

class tst_EnvironmentMgr : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void clientTypeDefaults_data();
    void clientTypeDefaults();
    void memberLimits_data();
    void memberLimits();
    void productionOverrides();
    void maxUploadSize_data();
    void maxUploadSize();
    void unsetUploadSize();
    void borChoices_data();
    void borChoices();
    void ttlChoices_data();
    void ttlChoices();
    void effectiveLimits();
    void fileFormats_data();
    void fileFormats();
    void urlDenied_data();
    void urlDenied();
    void lockoutFallback();
    void emailModeForcesContactRules();
    void roomsOffTurnsRoomCreationOff();
    void mlsServiceStatus();
    void resetKeepsUntouchedValues();
    void passwordRules_data();
    void passwordRules();
    void ttlTexts_data();
    void ttlTexts();
    void mapSessions();
    void queryAnswersAndFallbacks();
    void dataRetentionForward_data();
    void dataRetentionForward();
    void typingConfigurationChanged();

private:
    std::unique_ptr<SettingsTestEnv> m_env;
};

void tst_EnvironmentMgr::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoStartValues::setRuntimeMode(1);
}

void tst_EnvironmentMgr::clientTypeDefaults_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("messenger") << 0 << QVariantMap{
        {"maxUploadSize", qint64(10995116)}, {"maxMessageTTL", 518400},
        {"availableEnvelopeTTL", QVariantList{43200, 86400, 172800, 345600, 518400}},
        {"canResetPassword", false}, {"canAddContact", false}, {"onlyShowInNetwork", true},
        {"emailAsUserIdMode", false}, {"checkForUpdates", true},
        {"passwordHelp", "Password must be 8+ characters."}};
    QTest::newRow("professional") << 1 << QVariantMap{
        {"maxUploadSize", QVariant()}, {"maxMessageTTL", 2592000},
        {"availableEnvelopeTTL", QVariantList{28800, 86400, 2592000, 15552000, 31536000}},
        {"canResetPassword", true}, {"canAddContact", true}, {"onlyShowInNetwork", false},
        {"emailAsUserIdMode", true}, {"checkForUpdates", true}, {"passwordHelp", ""}};
    QTest::newRow("enterprise") << 2 << QVariantMap{
        {"maxUploadSize", QVariant()}, {"maxMessageTTL", 2592000},
        {"canResetPassword", false}, {"canAddContact", false}, {"onlyShowInNetwork", true},
        {"emailAsUserIdMode", false}, {"checkForUpdates", false}, {"passwordHelp", ""}};
}

void tst_EnvironmentMgr::clientTypeDefaults()
{
    QFETCH(int, clientType);
    QFETCH(QVariantMap, expected);
    KorvoStartValues::setClientType(clientType);
    EnvironmentMgr env;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = env.property(it.key().toLatin1());
        if (it.value().isNull())
            QVERIFY2(actual.isNull(), qPrintable(it.key()));
        else
            QVERIFY2(actual == it.value(), qPrintable(it.key() + " = " + actual.toString()));
    }
    QCOMPARE(env.availableEnvelopeBOR(), (QVariantList{5, 60, 1800, 86400}));
    QCOMPARE(env.maxMessageBOR(), 0);
    QCOMPARE(env.mlsServiceStatus(), 1);
    QVERIFY(env.requireTransitiveTrust() && env.deviceSyncAltSecEnabled());
    QCOMPARE(env.maxMessageSize(), 10000);
}

void tst_EnvironmentMgr::memberLimits_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("limit");
    QTest::newRow("professional beta") << 1 << 1 << 1000;
    QTest::newRow("professional production") << 1 << 3 << 500;
    QTest::newRow("enterprise alpha") << 2 << 0 << 500;
}

void tst_EnvironmentMgr::memberLimits()
{
    QFETCH(int, clientType);
    QFETCH(int, environment);
    QFETCH(int, limit);
    KorvoStartValues::setClientType(clientType);
    KorvoStartValues::setEnvironment(environment);
    EnvironmentMgr env;
    QCOMPARE(env.maxRoomMembers(), limit);
    QCOMPARE(env.maxGroupMembers(), limit);
}

void tst_EnvironmentMgr::productionOverrides()
{
    EnvironmentMgr env;
    QSignalSpy capture(&env, &EnvironmentMgr::signalEnableScreenCaptureChanged);
    env.setEnableScreenCapture(false);
    env.setTdfEnabled(true);
    QVERIFY(env.enableScreenCapture());
    QCOMPARE(capture.count(), 0);
    QVERIFY(!env.tdfEnabled()); // stored, but not in force here
    env.setMessageForwardingEnabled(true);
    QVERIFY(!env.messageForwardingEnabled()); // the raw TDF switch blocks forwarding
    QVERIFY(!env.allowCombinedDashboard());

    KorvoStartValues::setEnvironment(KorvoStartValues::Gamma);
    QVERIFY(env.tdfEnabled());
    QVERIFY(env.allowCombinedDashboard());
    env.setEnableScreenCapture(false);
    QVERIFY(!env.enableScreenCapture());
    QCOMPARE(capture.count(), 1);
    KorvoStartValues::setEnvironment(KorvoStartValues::Beta);
    KorvoStartValues::setEditionFlags(KorvoStartValues::FlagOzk);
    QVERIFY(env.tdfEnabled());
}

void tst_EnvironmentMgr::maxUploadSize_data()
{
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("5 MB") << QVariant(5000000) << qint64(5242880);
    QTest::newRow("10 MiB as decimal") << QVariant(10485760) << qint64(10995116);
    QTest::newRow("1000 stays") << QVariant(1000) << qint64(1000);
    QTest::newRow("1001 one step") << QVariant(1001) << qint64(1025);
    QTest::newRow("2 TB four steps") << QVariant(2e12) << qint64(2199023255552);
    QTest::newRow("from JSON double") << QVariant(5242880.0) << qint64(5497558);
}

void tst_EnvironmentMgr::maxUploadSize()
{
    QFETCH(QVariant, given);
    QFETCH(qint64, stored);
    EnvironmentMgr env;
    QSignalSpy spy(&env, &EnvironmentMgr::signalMaxUploadSizeChanged);
    env.setMaxUploadSize(given);
    QCOMPARE(env.maxUploadSize().toLongLong(), stored);
    QCOMPARE(spy.count(), 1);
    env.setMaxUploadSize(given); // the same policy value again
    QCOMPARE(env.maxUploadSize().toLongLong(), stored);
    QCOMPARE(spy.count(), 1);
}

void tst_EnvironmentMgr::unsetUploadSize()
{
    EnvironmentMgr env;
    QSignalSpy spy(&env, &EnvironmentMgr::signalMaxUploadSizeChanged);
    env.setMaxUploadSize(QVariant());
    QCOMPARE(spy.count(), 0);
    env.setMaxUploadSize(5000000);
    env.setMaxUploadSize(QVariant());
    QVERIFY(env.maxUploadSize().isNull());
    QCOMPARE(spy.count(), 2);
}

void tst_EnvironmentMgr::borChoices_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QVariantList>("choices");
    QTest::newRow("1800") << 1800 << QVariantList{5, 60, 1800};
    QTest::newRow("100") << 100 << QVariantList{5, 60};
    QTest::newRow("0 means all") << 0 << QVariantList{5, 60, 1800, 86400};
    QTest::newRow("below smallest") << 3 << QVariantList{};
}

void tst_EnvironmentMgr::borChoices()
{
    QFETCH(int, maximum);
    QFETCH(QVariantList, choices);
    EnvironmentMgr env;
    env.setMaxMessageBOR(12345);
    QSignalSpy max(&env, &EnvironmentMgr::onMaxMessageBORChanged);
    env.setMaxMessageBOR(maximum);
    QCOMPARE(env.availableEnvelopeBOR(), choices);
    QCOMPARE(max.count(), 1);
    env.setMaxMessageBOR(maximum);
    QCOMPARE(max.count(), 1);
}

void tst_EnvironmentMgr::ttlChoices_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QVariantList>("choices");
    QTest::newRow("professional one day") << 1 << 86400 << 86400 << QVariantList{28800, 86400};
    QTest::newRow("professional 0 is empty") << 1 << 0 << 0 << QVariantList{};
    QTest::newRow("messenger capped") << 0 << 604800 << 518400
                                      << QVariantList{43200, 86400, 172800, 345600, 518400};
}

void tst_EnvironmentMgr::ttlChoices()
{
    QFETCH(int, clientType);
    QFETCH(int, maximum);
    QFETCH(int, stored);
    QFETCH(QVariantList, choices);
    KorvoStartValues::setClientType(clientType);
    EnvironmentMgr env;
    QStringList order;
    connect(&env, &EnvironmentMgr::onAvailableEnvelopeTTLChanged, this, [&] { order << "list"; });
    connect(&env, &EnvironmentMgr::onMaxMessageTTLChanged, this, [&] { order << "max"; });
    env.setMaxMessageTTL(maximum);
    QCOMPARE(env.maxMessageTTL(), stored);
    QCOMPARE(env.availableEnvelopeTTL(), choices);
    QCOMPARE(order, (QStringList{"list", "max"}));
}

void tst_EnvironmentMgr::effectiveLimits()
{
    EnvironmentMgr env;
    env.setMaxMessageBOR(60);
    QCOMPARE(env.effectiveBOR(1800), 60);
    QCOMPARE(env.effectiveBOR(5), 5);
    QCOMPARE(env.effectiveBOR(0), 60);
    QVERIFY(env.isBORAllowed(60));
    QVERIFY(!env.isBORAllowed(61));
    QVERIFY(!env.isBORAllowed(0));
    env.setMaxMessageBOR(0);
    QCOMPARE(env.effectiveBOR(1800), 1800);
    QVERIFY(env.isBORAllowed(0));
    QCOMPARE(env.effectiveTTL(99999999), 2592000);
    QVERIFY(!env.isTTLAllowed(2592001));
}

void tst_EnvironmentMgr::fileFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("dots before docx") << "report.final.v2.docx" << true;
    QTest::newRow("trailing dot") << "report.docx." << true;
    QTest::newRow("lower-case type") << "photo.webp" << true;
    QTest::newRow("no dot") << "docx" << false;
    QTest::newRow("only .docx") << ".docx" << false;
    QTest::newRow("executable") << "setup.exe" << false;
}

void tst_EnvironmentMgr::fileFormats()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    EnvironmentMgr env;
    QCOMPARE(env.isFileFormatAllowed(name), allowed);
    QCOMPARE(env.allowedFileFormats().size(), 27);
}

void tst_EnvironmentMgr::urlDenied_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("reason");
    QTest::newRow("https") << "https://example.org/a" << 0;
    QTest::newRow("http") << "http://example.org" << 0;
    QTest::newRow("mailto") << "mailto:someone@example.org" << 0;
    QTest::newRow("upper-case scheme") << "HTTPS://example.org" << 1;
    QTest::newRow("javascript") << "javascript:alert(1)" << 1;
    QTest::newRow("file") << "file:///etc/passwd" << 1;
}

void tst_EnvironmentMgr::urlDenied()
{
    QFETCH(QString, link);
    QFETCH(int, reason);
    EnvironmentMgr env;
    QCOMPARE(int(env.isURLDenied(link)), reason);
}

void tst_EnvironmentMgr::lockoutFallback()
{
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    EnvironmentMgr env;
    QSignalSpy spy(&env, &EnvironmentMgr::signalForceDeviceLockout);
    env.setForceDeviceLockout(-1);
    QCOMPARE(env.forceDeviceLockout(), QVariant(0));
    QCOMPARE(spy.count(), 0);
    QVERIFY(env.loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceHost", "h.example"}})));
    QCOMPARE(env.forceDeviceLockout().toInt(), 5);
    env.setForceDeviceLockout(3);
    spy.clear();
    env.setForceDeviceLockout(-1);
    QCOMPARE(env.forceDeviceLockout().toInt(), 5);
    QCOMPARE(spy.count(), 1);
}

void tst_EnvironmentMgr::emailModeForcesContactRules()
{
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    EnvironmentMgr env;
    env.setOnlyShowInNetwork(false);
    env.setCanAddContact(true);
    QSignalSpy mode(&env, &EnvironmentMgr::signalEmailAsUserIdModeChanged);
    LogCapture log;
    env.setEmailAsUserIdMode(false); // already false
    QCOMPARE(mode.count(), 0);
    QVERIFY(env.onlyShowInNetwork());
    QVERIFY(!env.canAddContact());
    env.setEmailAsUserIdMode(true);
    QVERIFY(log.contains("SET EMAIL-AS-USERID =  true") || log.contains("SET EMAIL-AS-USERID = true"));
}

void tst_EnvironmentMgr::roomsOffTurnsRoomCreationOff()
{
    EnvironmentMgr env;
    QSignalSpy create(&env, &EnvironmentMgr::signalCanCreateRoomChanged);
    env.setRoomsEnabled(false);
    QVERIFY(!env.canCreateRoom());
    QCOMPARE(create.count(), 1);
    env.setCanCreateRoom(true);
    env.setRoomsEnabled(false); // unchanged: leaves room creation alone
    QVERIFY(env.canCreateRoom());
}

void tst_EnvironmentMgr::mlsServiceStatus()
{
    EnvironmentMgr env;
    QList<int> calls;
    connect(&env, &EnvironmentMgr::signalMlsServiceEnableRequested, this, [&] { calls << 0; });
    connect(&env, &EnvironmentMgr::signalMlsServiceDisableRequested, this, [&](int kind) { calls << kind; });
    QSignalSpy spy(&env, &EnvironmentMgr::signalMlsServiceEnabledChanged);
    LogCapture log;
    env.setMlsServiceStatus(1); // unchanged
    env.setMlsServiceStatus(0);
    env.setMlsServiceStatus(7);
    QCOMPARE(calls, (QList<int>{0, 2}));
    QCOMPARE(env.mlsServiceStatus(), 2);
    QCOMPARE(spy.count(), 2);
    QVERIFY(log.contains("MLS SERVICE: MLS Service enabled"));
    QVERIFY(log.contains("MLS SERVICE: MLS Service disabled (hard reset)"));
    KorvoStartValues::setRuntimeMode(2);
    env.setMlsServiceStatus(0);
    QCOMPARE(env.mlsServiceStatus(), 2);
}

void tst_EnvironmentMgr::resetKeepsUntouchedValues()
{
    EnvironmentMgr env;
    env.setLocationEnabled(true);
    env.setInviteCode("abc");
    env.setCanVideoCall(true);
    env.setPasswordMinLen(14);
    env.setSessionExpirySuppressed(false);
    env.setSessionExpiresAt(5000);
    QSignalSpy video(&env, &EnvironmentMgr::signalCanVideoCallChanged);
    QSignalSpy help(&env, &EnvironmentMgr::onPasswordHelp);
    env.resetConfiguration();
    QVERIFY(env.locationEnabled());
    QCOMPARE(env.inviteCode(), QString("abc"));
    QVERIFY(!env.canVideoCall());
    QCOMPARE(video.count(), 1);
    QCOMPARE(env.passwordMinLen(), 8);
    QVERIFY(env.passwordHelp().isEmpty());
    QCOMPARE(help.count(), 1);
    QVERIFY(env.sessionExpirySuppressed());
    QCOMPARE(env.sessionExpiresAt(), qint64(-1));
}

void tst_EnvironmentMgr::passwordRules_data()
{
    QTest::addColumn<QJsonObject>("rules");
    QTest::addColumn<int>("minLen");
    QTest::addColumn<QString>("regex");
    QTest::addColumn<QString>("help");
    QTest::newRow("empty regex keeps the rest, takes the length")
        << QJsonObject{{"regex", ""}, {"minLength", 12}, {"uppercase", 3}} << 12 << "^old$"
        << "Password must be 12+ characters\ncontain at least 1 numeric character.";
    QTest::newRow("regex without length gives 0")
        << QJsonObject{{"regex", "^.*$"}} << 0 << "^.*$" << "Password must be 0+ characters.";
    QTest::newRow("three lines")
        << QJsonObject{{"regex", "^.+$"}, {"minLength", 12}, {"lowercase", 1}, {"numbers", 2}}
        << 12 << "^.+$"
        << "Password must be 12+ characters\ncontain at least 1 lowercase character\ncontain at least 2 numeric characters.";
    QTest::newRow("every rule, plural and singular")
        << QJsonObject{{"regex", "x"}, {"minLength", 9}, {"lowercase", 2}, {"uppercase", 1},
                       {"numbers", 1}, {"symbols", 3}}
        << 9 << "x"
        << "Password must be 9+ characters\ncontain at least 2 lowercase characters\ncontain at least 1 uppercase character\ncontain at least 1 numeric character\ncontain at least 3 special characters.";
}

void tst_EnvironmentMgr::passwordRules()
{
    QFETCH(QJsonObject, rules);
    QFETCH(int, minLen);
    QFETCH(QString, regex);
    QFETCH(QString, help);
    EnvironmentMgr env;
    env.setPasswordRegex("^old$");
    env.setPasswordNumbers(1);
    QSignalSpy helpSpy(&env, &EnvironmentMgr::onPasswordHelp);
    env.setPasswordRules(rules);
    QCOMPARE(env.passwordMinLen(), minLen);
    QCOMPARE(env.passwordRegex(), regex);
    QCOMPARE(env.passwordHelp(), help.replace("\\n", "\n"));
    QCOMPARE(helpSpy.count(), 1);
    env.setPasswordHelp("ignored");
    QCOMPARE(env.passwordHelp(), help);
    QCOMPARE(helpSpy.count(), 2); // emitted although the text is the same
}

void tst_EnvironmentMgr::ttlTexts_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("shortText");
    QTest::newRow("-1") << -1 << "Disabled" << "na";
    QTest::newRow("0") << 0 << "Off" << "Off";
    QTest::newRow("one day") << 86400 << "1 Day" << "1D";
    QTest::newRow("two days") << 172800 << "2 Days" << "2D";
    QTest::newRow("a day and an hour") << 90000 << "1 Day" << "1D";
    QTest::newRow("week") << 604800 << "7 Days" << "7D";
    QTest::newRow("hour and a half") << 5400 << "1 Hour" << "1H";
    QTest::newRow("7199") << 7199 << "1 Hour" << "1H";
    QTest::newRow("3599") << 3599 << "59 Minutes" << "59M";
    QTest::newRow("60") << 60 << "1 Minute" << "1M";
    QTest::newRow("59") << 59 << "59 Seconds" << "59S";
    QTest::newRow("1") << 1 << "1 Second" << "1S";
    QTest::newRow("-5") << -5 << "-5 Seconds" << "-5S";
}

void tst_EnvironmentMgr::ttlTexts()
{
    QFETCH(int, seconds);
    QFETCH(QString, remaining);
    QFETCH(QString, shortText);
    EnvironmentMgr env;
    QCOMPARE(env.getRemainingStringFromTTL(seconds), remaining);
    QCOMPARE(env.getShortStringFromTTL(seconds), shortText);
}

void tst_EnvironmentMgr::mapSessions()
{
    EnvironmentMgr env;
    FakeEnvironmentClock clock;
    clock.epoch = 1000;
    const qint64 now = clock.epoch;
    env.setClock(&clock);
    QStringList asked;
    QStringList keys;
    connect(&env, &EnvironmentMgr::signalMapSessionRequested, this,
            [&](const QString &key, const QString &type) {
                keys << key;
                asked << type;
            });
    // Answers the request for `asked[i]`, as the map-tiles service would.
    auto answer = [&](int i, const QString &token, qint64 expiry, bool gaveUp) {
        env.mapSessionDone(asked.at(i), token, expiry, gaveUp);
    };
    env.setMapsApiKey("key");
    QVERIFY(asked.isEmpty()); // location sharing is off
    env.setLocationEnabled(true);
    env.refreshMapSessions();
    QCOMPARE(asked, (QStringList{"roadmap", "satellite", "terrain", "hybrid"}));
    QCOMPARE(keys, QStringList(4, "key"));
    answer(0, "tok-road", now + 601, false);
    answer(1, "tok-sat", now + 600, false); // expires too soon: asked again
    answer(2, "invalid", 0, false);
    answer(3, "tok-hyb", now + 5000, false);
    QCOMPARE(env.roadmapMapSessionToken(), QString("tok-road"));
    QCOMPARE(env.hybridMapSessionToken(), QString("tok-hyb"));
    asked.clear();
    env.refreshMapSessions();
    QCOMPARE(asked, (QStringList{"satellite", "terrain"}));
    answer(0, "invalid", 0, true); // the requests gave up
    QVERIFY(env.mapsApiKey().isEmpty());
    asked.clear();
    env.refreshMapSessions();
    QVERIFY(asked.isEmpty());
}

// Each query is answered by the interface handed in, and by the documented
// fallback before one is and after it is taken back.
void tst_EnvironmentMgr::queryAnswersAndFallbacks()
{
    EnvironmentMgr env;
    FakeEnvironmentClock clock;
    FakeEnvironmentRuntime runtime;
    FakeEnvironmentMessaging messaging;
    clock.now = 1000;
    runtime.userNamePattern = "^[a-z]+$";
    messaging.rrInterface = true;
    messaging.typingRemote = true;

    auto check = [&](bool handedIn) {
        env.resetConfiguration();
        env.setSessionExpiresAt(1600);
        QCOMPARE(env.remainingSessionSeconds(), handedIn ? 600 : 1601); // no clock: -1
        QCOMPARE(env.userNameRules(), handedIn ? QString("^[a-z]+$") : QString());
        QCOMPARE(env.rrInterfaceEnabled(), handedIn);
        QCOMPARE(env.typingIndicatorAllowedRemotely(), handedIn);
        QCOMPARE(env.property("rrInterfaceEnabled").toBool(), handedIn);
    };
    check(false);
    env.setClock(&clock);
    env.setRuntime(&runtime);
    env.setMessaging(&messaging);
    check(true);
    env.setClock(nullptr);
    env.setRuntime(nullptr);
    env.setMessaging(nullptr);
    check(false);

    // Without a read-receipt manager every configuration is taken.
    QSignalSpy rr(&env, &EnvironmentMgr::onRrInterfaceEnabledChanged);
    env.applyUserSettings(QJsonObject{{"readReceiptConfig", QJsonObject{{"v", 3}}}}, false);
    QCOMPARE(env.readReceiptConfig().value("v").toInt(), 3);
    QCOMPARE(rr.count(), 1);
}

void tst_EnvironmentMgr::dataRetentionForward_data()
{
    QTest::addColumn<bool>("messageService");
    QTest::addColumn<int>("mlsStatus");
    QTest::addColumn<bool>("forwarded");
    QTest::newRow("message service, MLS on") << true << 0 << true;
    QTest::newRow("message service, MLS off") << true << 1 << false;
    QTest::newRow("no message service") << false << 0 << false;
}

// The data-retention update reaches the message service only when it was
// there, with MLS on, as the services were connected; connecting twice
// forwards once.
void tst_EnvironmentMgr::dataRetentionForward()
{
    QFETCH(bool, messageService);
    QFETCH(int, mlsStatus);
    QFETCH(bool, forwarded);
    EnvironmentMgr env;
    FakeEnvironmentMessaging messaging;
    messaging.messageService = messageService;
    env.setMessaging(&messaging);
    env.setMlsServiceStatus(mlsStatus);
    env.connectServices();
    env.connectServices();
    QSignalSpy forward(&env, &EnvironmentMgr::signalDataRetentionForwarded);
    emit env.signalDataRetentionUpdate(true);
    QCOMPARE(forward.count(), forwarded ? 1 : 0);
    if (forwarded)
        QCOMPARE(forward.first().first().toBool(), true);
}

void tst_EnvironmentMgr::typingConfigurationChanged()
{
    EnvironmentMgr env;
    QSignalSpy typing(&env, &EnvironmentMgr::signalTypingIndicatorAllowedRemotely);
    env.typingConfigurationChanged();
    QCOMPARE(typing.count(), 1);
}

QTEST_GUILESS_MAIN(tst_EnvironmentMgr)
#include "tst_EnvironmentMgr.moc"
