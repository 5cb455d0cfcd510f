#include "support/SettingsTestEnv.h"

#include "SettingsQueryFakes.h"
#include "crypto/SecretTextCipher.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

enum Store { Pref, Alpha, Main, Servers, None };

// A preferences fixture: settings environment, main and server-list stores,
// policy answers and the preferences object itself.
struct Fixture
{
    explicit Fixture(int environment)
    {
        KorvoStartValues::setEnvironment(environment);
        KorvoKeyStorage::setInstance(new FakeKeyStorage);
        main = createSettingsStore();
        servers = std::make_unique<KorvoNetworkServers>();
        runtime.servers = servers.get();
        policy.mlsService = true;
        policy.location = true;
        policy.allowMaps = true;
        main->setNetworkPolicy(&policy);
        main->setRuntime(&runtime);
    }
    ~Fixture()
    {
        settings.reset();
        servers.reset();
        releaseSettingsStore();
        KorvoKeyStorage::setInstance(nullptr);
    }
    // A preferences object with the fixture's answers handed in.
    KorvoClientSettings *make()
    {
        settings = std::make_unique<KorvoClientSettings>(false);
        settings->setNetworkPolicy(&policy);
        settings->setSessionCodec(&codec);
        settings->setRuntime(&runtime);
        return settings.get();
    }
    QString path(Store store) const
    {
        switch (store) {
        case Pref: return env.dataFile(QStringLiteral("preferences"));
        case Alpha: return env.dataFile(QStringLiteral("alphaSettings"));
        case Main: return env.dataFile(QStringLiteral("settings"));
        case Servers: return env.dataFile(QStringLiteral("servers"));
        case None: break;
        }
        return QString();
    }

    SettingsTestEnv env;
    FakeNetworkPolicy policy;
    FakeSessionCodec codec;
    FakeSettingsRuntime runtime;
    KorvoSettings *main = nullptr;
    std::unique_ptr<KorvoNetworkServers> servers;
    std::unique_ptr<KorvoClientSettings> settings;
};

// The change signals of the network policy, as the preferences connect them
// by name.
class FakePolicyNotifier : public QObject
{
    Q_OBJECT
signals:
    void signalEnableFileManagementChanged();
    void isTranslationAvailableChanged(bool available);
    void isMetricsAvailableChanged(bool available);
    void signalMlsServiceEnabledChanged();
    void signalMlsProtocolEnabledChanged();
};

QMetaProperty propertyOf(const QObject *object, const QString &name)
{
    const QMetaObject *meta = object->metaObject();
    return meta->property(meta->indexOfProperty(name.toLatin1().constData()));
}

bool writePref(const QString &path, const QString &key, const QVariant &value)
{
    QSettings file(path, QSettings::IniFormat);
    file.setValue(key, value);
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace

Q_DECLARE_METATYPE(Store)

class tst_KorvoClientSettings : public QObject
{
    Q_OBJECT

private slots:
    void properties_data();
    void properties();
    void autoLoginRules_data();
    void autoLoginRules();
    void leftSideWidthClamping_data();
    void leftSideWidthClamping();
    void leftSideWidthWrite();
    void koaProxyAndTcpCalling();
    void testSwitchesReadAtStart_data();
    void testSwitchesReadAtStart();
    void alphaOnlySwitchesOutsideAlpha();
    void productionNeverTouchesAlphaFile();
    void recentSearchesAndQuickResponses();
    void identifyingValuesAreEncrypted();
    void unprotectableSecretsAreNotStored();
    void productVersionResetsNetworkTimes();
    void loggingSwitch();
    void mlsTransitionsAreLogged();
    void twoFactorEnrolment();
    void twoFactorWithoutRuntime();
    void policyNotifierAndCleanAttachments();
    void sharedInstance();
};

// Per property: its store and key, its default in alpha and in production, a
// value to write in alpha, whether it reads that value back, and whether an
// equal value announces a change again (the families that do not compare).
void tst_KorvoClientSettings::properties_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("alphaDefault");
    QTest::addColumn<QVariant>("productionDefault");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("readsBack");
    QTest::addColumn<bool>("equalEmits");

    const QVariant t(true), f(false);
    // Sign-in.
    QTest::newRow("isAutoLoginCheckEnable") << Pref << "isAutoLoginCheckEnable" << t << t << f << true << false;
    QTest::newRow("isAutoUnlockMessages") << Main << "autounlockmsgs" << t << t << f << true << false;
    QTest::newRow("rememberPassword") << Main << "rememberPassword" << f << f << t << true << false;
    // Calls, devices and network.
    QTest::newRow("avShowTestWhenJoining") << Pref << "avShowTestWhenJoining" << t << t << f << true << false;
    QTest::newRow("avJoinMicMuted") << Pref << "avJoinMicMuted" << f << f << t << true << false;
    QTest::newRow("avJoinCameraMuted") << Pref << "avJoinCameraMuted" << t << t << f << true << false;
    QTest::newRow("avPreferredCameraDevice") << Pref << "avPreferredCameraDevice" << QVariant(QString()) << QVariant(QString())
        << QVariant(QStringLiteral("Alice's camera")) << true << false;
    QTest::newRow("avPreferredMicDevice") << Pref << "avPreferredMicDevice" << QVariant(QString()) << QVariant(QString())
        << QVariant(QStringLiteral("Alice's headset")) << true << false;
    QTest::newRow("avPreferredSpeakerDevice") << Pref << "avPreferredSpeakerDevice" << QVariant(QString()) << QVariant(QString())
        << QVariant(QStringLiteral("Alice's speakers")) << true << false;
    QTest::newRow("participantLeaveSound") << Pref << "participantLeaveSound" << f << f << t << true << false;
    QTest::newRow("HDVideo") << Main << "hd_video" << f << f << t << true << false;
    QTest::newRow("isTcpCalling") << Main << "force_tcp_calling" << f << f << t << true << false;
    QTest::newRow("forceKOA") << Servers << "forceKOA" << f << f << t << true << true;
    QTest::newRow("randomizeDomains") << Servers << "randomizeDomains" << f << f << t << true << true;
    QTest::newRow("quillonOverrideAddress") << Pref << "quillonOverrideAddress" << QVariant(QString()) << QVariant(QString())
        << QVariant(QStringLiteral("10.1.2.3:5000")) << true << false;
    QTest::newRow("socksUDPCalling") << Pref << "socksUDPCalling" << f << f << t << true << true;
    QTest::newRow("plomeLauncherIntegUserEnabled") << Pref << "plomeLauncherIntegUserEnabled" << f << f << t << true << true;
    QTest::newRow("isAutoAcceptCallsEnabled") << Alpha << "enableAutoAcceptCalls" << f << f << t << true << true;
    QTest::newRow("isAutoStartCallsEnabled") << Alpha << "enableAutoStartCalls" << f << f << t << true << true;
    QTest::newRow("isAutoStartCameraEnabled") << Alpha << "enableAutoStartCamera" << f << f << t << true << true;
    QTest::newRow("isApplicationSharingEnabled") << Alpha << "enableApplicationSharing" << t << t << f << false << true;
    QTest::newRow("isForceSimplexAudioEnabled") << Alpha << "enableForceSimplexAudio" << t << f << f << true << true;
    QTest::newRow("isMacNativeAudioProcEnabled") << Alpha << "enableMacNativeAudioProc" << f << t << t << true << true;
    QTest::newRow("enableMacVPIO") << Alpha << "enableMacVPIO" << f << f << t << true << true;
    QTest::newRow("rvxBandwidthLogging") << Alpha << "rvxBandwidthLogging" << f << f << t << true << true;
    QTest::newRow("isCallStatsEnabled") << Alpha << "enableCallStats" << f << f << t << true << false;
    QTest::newRow("screenShareWindowExclusion") << Alpha << "screenShareWindowExclusion" << f << f << t << true << true;
    // Window, layout and conversation list.
    QTest::newRow("convoListMessagePreview") << Pref << "convoListMessagePreview" << f << f << t << true << false;
    QTest::newRow("dmConvoList") << Pref << "dmConvoList" << t << t << f << true << false;
    QTest::newRow("showUnreadSection") << Pref << "showUnreadSection" << t << t << f << true << false;
    QTest::newRow("showLastMessageConvoPreview") << Pref << "showLastMessageConvoPreview" << t << f << f << true << false;
    QTest::newRow("convoSorting") << Pref << "convoSorting" << QVariant(QStringLiteral("time")) << QVariant(QStringLiteral("time"))
        << QVariant(QStringLiteral("alpha")) << true << false;
    QTest::newRow("messagesRightSide") << Main << "messagesRightSide" << t << t << f << true << true;
    QTest::newRow("saveDraftMessage") << Pref << "saveDraftMessage" << t << t << f << true << true;
    QTest::newRow("typingIndicator") << Pref << "typingIndicator" << t << t << f << true << true;
    QTest::newRow("useTransientScrollbars") << Pref << "useTransientScrollbars" << t << t << f << false << false;
    QTest::newRow("useOpenGLES") << Main << "useOpenGLES" << f << f << t << true << false;
    QTest::newRow("winTextScaleFactor") << Pref << "winTextScaleFactor" << QVariant(1.0) << QVariant(1.0) << QVariant(1.25)
        << true << true;
    QTest::newRow("webViewPopout") << Pref << "webViewPopout" << f << f << t << true << true;
    QTest::newRow("showWebViewImmediately") << Pref << "showWebViewImmediately" << f << f << t << true << true;
    QTest::newRow("webViewVersion") << None << "" << QVariant(QString()) << QVariant(QString())
        << QVariant(QStringLiteral("1.2.3")) << true << false;
    // Logging, diagnostics and feature switches.
    QTest::newRow("loggingEnabled") << Main << "logging_enabled" << t << t << f << true << false;
    QTest::newRow("loggingExtendedEnabled") << Main << "logging_extended_enabled" << f << f << t << true << false;
    QTest::newRow("loggingEmulateProduction") << Main << "logging_emulate_prod" << f << f << t << true << false;
    QTest::newRow("developerLogging") << Main << "developerLogging" << f << f << t << true << false;
    QTest::newRow("uiLoggingEnabled") << Pref << "uiLoggingEnabled" << t << t << f << true << false;
    QTest::newRow("mlsLoggingEnabled") << Main << "mlsLoggingEnabled" << t << t << f << true << false;
    QTest::newRow("switchboardDiagnostics") << Main << "switchboardDiagnostics" << f << f << t << true << false;
    QTest::newRow("isMetricsEnabled") << Main << "metricsEnabled" << t << t << f << true << true;
    QTest::newRow("nightlyBetaRing") << Pref << "nightlyBetaRing" << f << f << t << true << true;
    QTest::newRow("autoMsgResendEnabled") << Main << "autoMsgResendEnabled" << t << t << f << true << false;
    QTest::newRow("autoMsgResendPeriod") << Main << "autoMsgResendPeriod" << QVariant(20) << QVariant(1440) << QVariant(60)
        << true << false;
    QTest::newRow("botButtonFeatureEnabled") << Main << "botButtonFeatureEnabled" << f << t << t << true << false;
    QTest::newRow("isCleanAttachmentsEnabled") << Alpha << "enableCleanAttachments" << f << f << t << true << true;
    // Notifications, maps, language and screen security.
    QTest::newRow("enableNotifications") << Main << "enableNotifications" << t << t << f << true << true;
    QTest::newRow("onlyShow1To1Notifications") << Main << "onlyShow1To1Notifications" << f << f << t << true << true;
    QTest::newRow("showAnonymousNotifications") << Main << "showAnonymousNotifications" << f << f << t << true << true;
    QTest::newRow("linkPreviewsEnabled") << Main << "link_previews" << t << t << f << true << false;
    QTest::newRow("displayMaps") << Main << "locationDisplayMaps" << t << t << f << true << true;
    QTest::newRow("zoomLevel") << Main << "mapZoomLevel" << QVariant(18) << QVariant(18) << QVariant(12) << true << true;
    QTest::newRow("mapType") << Main << "mapType" << QVariant(0) << QVariant(0) << QVariant(2) << true << true;
    QTest::newRow("isPresenceEnabled") << Main << "presence" << t << t << f << true << true;
    QTest::newRow("languageCode") << Main << "messageTranslationLanguage" << QVariant(QStringLiteral("en"))
        << QVariant(QStringLiteral("en")) << QVariant(QStringLiteral("fr")) << true << false;
    QTest::newRow("isTranslationEnabled") << Main << "isTranslationEnabled" << f << f << t << true << true;
    QTest::newRow("screenSecurityEnabled") << Pref << "screenSecurityEnabled" << f << f << t << true << true;
    QTest::newRow("lastEnableScreenCaptureState") << Pref << "lastEnableScreenCaptureState" << t << t << f << true << true;
    QTest::newRow("ignoreOutOfNetworkAlert") << Alpha << "ignoreOutOfNetworkAlert" << f << f << t << true << true;
    QTest::newRow("visualNotification") << None << "" << f << f << t << true << false;
    QTest::newRow("audioNotification") << None << "" << f << f << t << true << false;
    QTest::newRow("fileTransfer") << None << "" << f << f << t << true << false;
    QTest::newRow("enableChangePW") << None << "" << f << f << t << true << false;
    QTest::newRow("autoLogoutTime") << None << "" << QVariant(-1) << QVariant(-1) << QVariant(30) << true << false;
    QTest::newRow("isDebug") << None << "" << f << f << t << true << false;
    QTest::newRow("verificationVideoTimeUnit") << None << "" << QVariant(1200) << QVariant(1200) << QVariant(600) << true << false;
}

void tst_KorvoClientSettings::properties()
{
    QFETCH(Store, store);
    QFETCH(QString, key);
    QFETCH(QVariant, alphaDefault);
    QFETCH(QVariant, productionDefault);
    QFETCH(QVariant, value);
    QFETCH(bool, readsBack);
    QFETCH(bool, equalEmits);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    {
        Fixture production(KorvoStartValues::Production);
        KorvoClientSettings *settings = production.make();
        const QMetaProperty property = propertyOf(settings, name);
        QVERIFY2(property.isValid(), qPrintable(name));
        QCOMPARE(property.read(settings), productionDefault);
    }

    Fixture alpha(KorvoStartValues::Alpha);
    KorvoClientSettings *settings = alpha.make();
    const QMetaProperty property = propertyOf(settings, name);
    QVERIFY(property.isWritable() && property.hasNotifySignal());
    QCOMPARE(property.read(settings), alphaDefault);

    // The remember-password switch announces nothing.
    const int announces = name == QLatin1String("rememberPassword") ? 0 : 1;
    QSignalSpy changed(settings, property.notifySignal());
    QVERIFY(property.write(settings, value));
    QCOMPARE(changed.count(), announces);
    if (readsBack)
        QCOMPARE(property.read(settings), value);
    if (store != None) {
        // The main and server-list stores are shared objects (some of their
        // setters leave flushing for later); the files are opened per access.
        QVariant stored = store == Main ? alpha.main->value(key)
            : store == Servers          ? alpha.servers->value(key)
                                        : SettingsTestEnv::onDisk(alpha.path(store), key);
        if (key.startsWith(QLatin1String("avPreferred"))) { // kept encrypted
            QVERIFY(stored.toString() != value.toString());
            stored = KorvoSettingsSecrets::reveal(stored.toString());
        }
        QCOMPARE(stored.toString(), value.toString());
    }
    QVERIFY(property.write(settings, value));
    QCOMPARE(changed.count(), announces + (equalEmits ? 1 : 0));
}

void tst_KorvoClientSettings::autoLoginRules_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("sso");
    QTest::addColumn<bool>("twoFactorActive");
    QTest::addColumn<bool>("reauthenticate");
    QTest::addColumn<bool>("request");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("errMsg2");
    QTest::addColumn<bool>("storedAfter");
    QTest::addColumn<bool>("readingAfter");

    QTest::newRow("turn on") << false << "" << false << false << true << 1 << false << "" << true << true;
    QTest::newRow("turn off") << true << "" << false << false << false << 1 << false << "" << false << false;
    QTest::newRow("already off") << false << "" << false << false << false << 0 << false << "" << false << false;
    QTest::newRow("two-factor and reauthentication") << false << "" << true << true << true << 1 << true
        << "2FA and reauthentication are set" << false << false;
    QTest::newRow("two-factor only") << false << "" << true << false << true << 1 << true << "2FA is set" << false << false;
    QTest::newRow("reauthentication only") << false << "" << false << true << true << 1 << true
        << "Reauthentication is set" << false << false;
    QTest::newRow("turning off is always allowed") << true << "" << true << true << false << 1 << false << ""
        << false << false;
    QTest::newRow("sso: turning on does nothing") << false << "net-1" << false << false << true << 0 << false << ""
        << false << true;
    QTest::newRow("sso: turning off writes, reading stays on") << true << "net-1" << false << false << false << 1
        << false << "" << false << true;
}

void tst_KorvoClientSettings::autoLoginRules()
{
    QFETCH(bool, stored);
    QFETCH(QString, sso);
    QFETCH(bool, twoFactorActive);
    QFETCH(bool, reauthenticate);
    QFETCH(bool, request);
    QFETCH(int, emitted);
    QFETCH(bool, isError);
    QFETCH(QString, errMsg2);
    QFETCH(bool, storedAfter);
    QFETCH(bool, readingAfter);

    Fixture fixture(KorvoStartValues::Production);
    KorvoSettings::setAutologin(fixture.main, stored);
    KorvoSettings::setSsoNetworkId(fixture.main, sso);
    fixture.policy.active = twoFactorActive;
    fixture.policy.reauthenticate = reauthenticate;
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy spy(settings, &KorvoClientSettings::isAutoLoginEnabledChanged);
    settings->setAutoLoginEnabled(request);
    QCOMPARE(spy.count(), emitted);
    if (emitted) {
        const QList<QVariant> args = spy.first();
        QCOMPARE(args.at(0).toBool(), isError);
        QCOMPARE(args.at(1).toBool(), false);
        QCOMPARE(args.at(2).toString(), QStringLiteral("Could not enable auto login."));
        QCOMPARE(args.at(3).toString(), errMsg2);
    }
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Main), QStringLiteral("autologin")).toBool(), storedAfter);
    QCOMPARE(settings->isAutoLoginEnabled(), readingAfter);
    QCOMPARE(settings->ssoEnabled(), !sso.isEmpty());
}

void tst_KorvoClientSettings::leftSideWidthClamping_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("absent") << QVariant() << 320 << 320;
    QTest::newRow("below the minimum") << QVariant(214) << 320 << 320;
    QTest::newRow("above the default") << QVariant(321) << 320 << 320;
    QTest::newRow("minimum") << QVariant(215) << 215 << 215;
    QTest::newRow("default") << QVariant(320) << 320 << 320;
    QTest::newRow("not a number") << QVariant(QStringLiteral("wide")) << 320 << 320;
}

void tst_KorvoClientSettings::leftSideWidthClamping()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    QFETCH(int, storedAfter);
    Fixture fixture(KorvoStartValues::Alpha);
    if (stored.isValid())
        QVERIFY(writePref(fixture.path(Pref), QStringLiteral("leftSideWidth"), stored));
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy spy(settings, &KorvoClientSettings::leftSideWidthChanged);
    QCOMPARE(settings->leftSideWidth(), expected);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Pref), QStringLiteral("leftSideWidth")).toInt(), storedAfter);
}

void tst_KorvoClientSettings::leftSideWidthWrite()
{
    Fixture fixture(KorvoStartValues::Alpha);
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy spy(settings, &KorvoClientSettings::leftSideWidthChanged);
    settings->setLeftSideWidth(400); // stored unclamped
    QCOMPARE(spy.count(), 1);
    QCOMPARE(settings->leftSideWidth(), 400);
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Pref), QStringLiteral("leftSideWidth")).toInt(), 400);
    settings->setLeftSideWidth(400);
    QCOMPARE(spy.count(), 1);
    settings->reset(); // in memory only
    QCOMPARE(spy.count(), 2);
    QCOMPARE(settings->leftSideWidth(), 320);
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Pref), QStringLiteral("leftSideWidth")).toInt(), 400);
    // The next start replaces the out-of-range width.
    fixture.make();
    QCOMPARE(fixture.settings->leftSideWidth(), 320);
}

void tst_KorvoClientSettings::koaProxyAndTcpCalling()
{
    Fixture fixture(KorvoStartValues::Production);
    fixture.runtime.vendor = true;
    fixture.policy.forceTcp = true;
    fixture.runtime.crashReporterClosesCleanly = false;
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy proxy(settings, &KorvoClientSettings::enableProxyChanged);
    QSignalSpy tcp(settings, &KorvoClientSettings::isTcpCallingChanged);

    settings->setTcpCalling(true);
    QCOMPARE(tcp.count(), 1);
    {
        LogCapture log;
        settings->setEnableKOAProxy(true); // clears forced TCP calling
        QVERIFY(log.contains(QStringLiteral("Failed Closing Sentry cleanly")));
    }
    QCOMPARE(fixture.runtime.crashReporterClosed, 1);
    QCOMPARE(proxy.count(), 1);
    QCOMPARE(tcp.count(), 2);
    QVERIFY(!settings->isTcpCalling());
    settings->setTcpCalling(true); // refused while the proxy is on
    QCOMPARE(tcp.count(), 2);
    QVERIFY(!settings->isTcpCalling());
    settings->setEnableKOAProxy(true); // unchanged: announced, nothing written
    QCOMPARE(proxy.count(), 2);
    settings->setEnableKOAProxy(false); // the policy forces TCP calling again
    QCOMPARE(proxy.count(), 3);
    QCOMPARE(tcp.count(), 3);
    QVERIFY(settings->isTcpCalling());
    settings->setTcpCalling(false);
    QCOMPARE(tcp.count(), 4);

    // Without a vendor the stored switch reads off and is written again.
    KorvoSettings::setEnableProxy(fixture.main, true);
    fixture.runtime.vendor = false;
    QVERIFY(!settings->isEnableKOAProxy());
    KorvoSettings::setEnableProxy(fixture.main, false);
    settings->setEnableKOAProxy(true);
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Main), QStringLiteral("enableProxy")).toBool(), true);
}

// Each test switch is read from its own key when the object is built.
void tst_KorvoClientSettings::testSwitchesReadAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fallback");
    QTest::newRow("enableAutoAcceptCalls") << "isAutoAcceptCallsEnabled" << false;
    QTest::newRow("enableAutoStartCalls") << "isAutoStartCallsEnabled" << false;
    QTest::newRow("enableAutoStartCamera") << "isAutoStartCameraEnabled" << false;
    QTest::newRow("screenShareWindowExclusion") << "screenShareWindowExclusion" << false;
    QTest::newRow("enableCallStats") << "isCallStatsEnabled" << false;
    QTest::newRow("enableCleanAttachments") << "isCleanAttachmentsEnabled" << false;
    QTest::newRow("ignoreOutOfNetworkAlert") << "ignoreOutOfNetworkAlert" << false;
    QTest::newRow("rvxBandwidthLogging") << "rvxBandwidthLogging" << false;
    QTest::newRow("enableForceSimplexAudio") << "isForceSimplexAudioEnabled" << true;
    QTest::newRow("enableMacNativeAudioProc") << "isMacNativeAudioProcEnabled" << false;
}

void tst_KorvoClientSettings::testSwitchesReadAtStart()
{
    QFETCH(QString, name);
    QFETCH(bool, fallback);
    Fixture fixture(KorvoStartValues::Alpha);
    QCOMPARE(propertyOf(fixture.make(), name).read(fixture.settings.get()).toBool(), fallback);
    QVERIFY(writePref(fixture.path(Alpha), QString::fromLatin1(QTest::currentDataTag()), !fallback));
    QCOMPARE(propertyOf(fixture.make(), name).read(fixture.settings.get()).toBool(), !fallback);
}

void tst_KorvoClientSettings::alphaOnlySwitchesOutsideAlpha()
{
    Fixture fixture(KorvoStartValues::Beta);
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy spy(settings, &KorvoClientSettings::enableAutoAcceptCallsChanged);
    settings->setEnableAutoAcceptCalls(true);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!settings->isAutoAcceptCallsEnabled());
    QVERIFY(!QFileInfo::exists(fixture.path(Alpha)));

    QSignalSpy vpio(settings, &KorvoClientSettings::enableMacVPIOChanged);
    QSignalSpy native(settings, &KorvoClientSettings::enableMacNativeAudioProcChanged);
    settings->setEnableMacVPIO(true);
    settings->setEnableMacNativeAudioProc(false); // also turns VPIO off, announced first
    QCOMPARE(vpio.count(), 2);
    QCOMPARE(native.count(), 1);
    QVERIFY(!settings->enableMacVPIO());
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Alpha), QStringLiteral("enableMacVPIO")).toBool(), false);
}

void tst_KorvoClientSettings::productionNeverTouchesAlphaFile()
{
    Fixture fixture(KorvoStartValues::Production);
    KorvoClientSettings *settings = fixture.make();
    QVERIFY(!QFileInfo::exists(fixture.path(Alpha)));
    QVERIFY(settings->isMacNativeAudioProcEnabled());
    QVERIFY(!settings->isForceSimplexAudioEnabled());
    settings->setEnableCleanAttachments(true);
    settings->setRvxBandwidthLogging(true);
    QVERIFY(!QFileInfo::exists(fixture.path(Alpha)));
    QVERIFY(!settings->isCleanAttachmentsEnabled());
    // The one switch written in production too.
    settings->setIgnoreOutOfNetworkAlert(true);
    QVERIFY(QFileInfo::exists(fixture.path(Alpha)));
    QVERIFY(!settings->ignoreOutOfNetworkAlert());
    QVERIFY(SettingsTestEnv::ownerOnly(fixture.path(Alpha)));
}

// Recent searches and quick responses are stored encrypted by the session.
void tst_KorvoClientSettings::recentSearchesAndQuickResponses()
{
    Fixture fixture(KorvoStartValues::Production);
    const QByteArray key(32, 's');
    quint32 counter = 0;
    fixture.codec.encrypt = [&](const QString &text) {
        QByteArray iv(12, '\0');
        iv.replace(0, 4, QByteArray::number(++counter).rightJustified(4, '0'));
        return iv + SecretTextCipher::sealWithIv(key, iv, text.toUtf8());
    };
    fixture.codec.decrypt = [&](const QByteArray &bytes, bool *ok) {
        return QString::fromUtf8(SecretTextCipher::open(key, bytes, ok));
    };
    KorvoClientSettings *settings = fixture.make();
    QVERIFY(settings->recentSearch().isEmpty());
    QVERIFY(settings->quickResponses().isEmpty());

    settings->addRecentSearch({"alice", "bob", "carol", "dave", "erin"});
    settings->addRecentSearch({"frank", "grace", "heidi"});
    QCOMPARE(settings->recentSearch(), (QStringList{"frank", "grace", "heidi", "dave", "erin"}));
    settings->setQuickResponses({"On my way", "Call you later"});
    QCOMPARE(settings->quickResponses(), (QStringList{"On my way", "Call you later"}));

    QFile file(fixture.path(Pref));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const char *text : {"alice", "frank", "heidi", "On my way"})
        QVERIFY2(!bytes.contains(text), text);

    // A gap ends the list; without a session nothing is written.
    QSettings(fixture.path(Pref), QSettings::IniFormat).remove(QStringLiteral("recentSearch2"));
    QCOMPARE(settings->recentSearch(), QStringList{"frank"});
    fixture.codec.encrypt = nullptr; // the session's codec fails
    settings->addRecentSearch({"mallory"});
    QCOMPARE(settings->recentSearch(), QStringList{"frank"});
    settings->setSessionCodec(nullptr);
    settings->addRecentSearch({"mallory"});
    QVERIFY(settings->recentSearch().isEmpty());
    settings->setSessionCodec(&fixture.codec);
    QCOMPARE(settings->recentSearch(), QStringList{"frank"});
}

void tst_KorvoClientSettings::identifyingValuesAreEncrypted()
{
    Fixture fixture(KorvoStartValues::Production);
    KorvoClientSettings *settings = fixture.make();
    settings->setAnalyticsUniqueID(QStringLiteral("8f14e45f-ceea-467f-a0e6-5a5e6c7d8e9f"));
    settings->setAvPreferredMicDevice(QStringLiteral("Alice's headset"));
    QFile file(fixture.path(Pref));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("auid"));
    QVERIFY(!bytes.contains("8f14e45f"));
    QVERIFY(!bytes.contains("Alice"));
    QVERIFY(SettingsTestEnv::ownerOnly(fixture.path(Pref)));
    fixture.make();
    QCOMPARE(fixture.settings->analyticsUniqueId(), QStringLiteral("8f14e45f-ceea-467f-a0e6-5a5e6c7d8e9f"));
    QCOMPARE(fixture.settings->avPreferredMicDevice(), QStringLiteral("Alice's headset"));
    // Older clear values are still read.
    QVERIFY(writePref(fixture.path(Pref), QStringLiteral("avPreferredCameraDevice"), QStringLiteral("Cam")));
    QCOMPARE(fixture.settings->avPreferredCameraDevice(), QStringLiteral("Cam"));
}

// When the settings key exists but cannot be read (a refused keychain
// prompt), a new device name or cloud token is not stored at all: the old
// value stays, and no empty text takes its place.
void tst_KorvoClientSettings::unprotectableSecretsAreNotStored()
{
    Fixture fixture(KorvoStartValues::Production);
    KorvoClientSettings *settings = fixture.make();
    settings->setAvPreferredMicDevice(QStringLiteral("Alice's headset"));
    KorvoSettings::setCloudToken(fixture.servers.get(), QStringLiteral("token-1"), true);
    const QString storedMic = QSettings(fixture.path(Pref), QSettings::IniFormat)
                                  .value(QStringLiteral("avPreferredMicDevice")).toString();
    const QString storedToken = fixture.servers->QSettings::value(QStringLiteral("cloudToken")).toString();
    QVERIFY(KorvoSettingsSecrets::isProtected(storedMic));
    QVERIFY(KorvoSettingsSecrets::isProtected(storedToken));

    auto *keys = static_cast<FakeKeyStorage *>(KorvoKeyStorage::instance());
    KorvoSettingsSecrets::forgetSettingsKey(); // a new session
    keys->readError = KorvoKeyStorage::AccessDeniedByUser;
    QSignalSpy changed(settings, &KorvoClientSettings::avPreferredMicDeviceChanged);
    settings->setAvPreferredMicDevice(QStringLiteral("Bob's headset"));
    KorvoSettings::setCloudToken(fixture.servers.get(), QStringLiteral("token-2"), true);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QSettings(fixture.path(Pref), QSettings::IniFormat).value(QStringLiteral("avPreferredMicDevice")).toString(),
             storedMic);
    QCOMPARE(fixture.servers->QSettings::value(QStringLiteral("cloudToken")).toString(), storedToken);

    keys->readError = KorvoKeyStorage::NoError; // the next prompt is accepted
    QCOMPARE(settings->avPreferredMicDevice(), QStringLiteral("Alice's headset"));
    QCOMPARE(KorvoSettings::cloudToken(fixture.servers.get(), true), QStringLiteral("token-1"));
}

void tst_KorvoClientSettings::productVersionResetsNetworkTimes()
{
    Fixture fixture(KorvoStartValues::Production);
    fixture.runtime.runtimeServers = fixture.servers.get();
    KorvoSettings::setLastModified(fixture.servers.get(), 77);
    KorvoSettings::setLastProxyModified(fixture.servers.get(), 88);
    KorvoClientSettings *settings = fixture.make();
    QCOMPARE(settings->productVersion(), 0);
    QSignalSpy spy(settings, &KorvoClientSettings::productVersionChanged);
    QSignalSpy vendorCleared(settings, &KorvoClientSettings::signalClearVendorFilesRequested);
    QVERIFY(settings->setProductVersion(60760801));
    QVERIFY(!settings->setProductVersion(60760801));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(vendorCleared.count(), 1);
    QCOMPARE(settings->productVersion(), 60760801);
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Servers), QStringLiteral("lastModified")).toLongLong(), qint64(0));
    QCOMPARE(SettingsTestEnv::onDisk(fixture.path(Servers), QStringLiteral("lastProxyModified")).toLongLong(), qint64(0));
    QCOMPARE(settings->messageDownloadRate(), 250.0);
    QCOMPARE(settings->lastPreferenceEventTime().toSecsSinceEpoch(), qint64(0));
}

void tst_KorvoClientSettings::loggingSwitch()
{
    Fixture fixture(KorvoStartValues::Production);
    QStringList calls;
    KorvoClientSettings *settings = fixture.make();
    connect(settings, &KorvoClientSettings::signalStartLoggingRequested, this, [&] { calls << "start"; });
    connect(settings, &KorvoClientSettings::signalStopLoggingRequested, this, [&] { calls << "stop"; });
    QSignalSpy spy(settings, &KorvoClientSettings::onLoggingEnabledChanged);
    settings->setLoggingEnabled(false);
    settings->setLoggingEnabled(true);
    QCOMPARE(calls, (QStringList{"stop", "start"}));
    QCOMPARE(spy.count(), 2);

    KorvoStartValues::setLoggingForced(true);
    settings->setLoggingEnabled(false);
    QVERIFY(settings->loggingEnabled());
    QVERIFY(settings->loggingEnabledForce());
    QCOMPARE(spy.count(), 2);
    KorvoStartValues::setLoggingForced(false);

    // The resend manager follows its switch.
    QSignalSpy resend(settings, &KorvoClientSettings::signalResendManagerRequested);
    settings->setAutoMsgResendEnabled(false);
    settings->setAutoMsgResendEnabled(true);
    settings->setAutoMsgResendEnabled(true); // unchanged: no command
    QCOMPARE(resend, (QList<QList<QVariant>>{{false}, {true}}));

    // The logger follows its two other switches.
    QSignalSpy extended(settings, &KorvoClientSettings::signalLoggerExtendedRequested);
    QSignalSpy emulate(settings, &KorvoClientSettings::signalLoggerEmulateProductionRequested);
    settings->setLoggingExtendedEnabled(true);
    settings->setLoggingExtendedEnabled(true);
    settings->setLoggingEmulateProduction(true);
    QCOMPARE(extended, (QList<QList<QVariant>>{{true}}));
    QCOMPARE(emulate, (QList<QList<QVariant>>{{true}}));
    settings->setAutoMsgResendPeriod(5); // ignored in production
    QCOMPARE(settings->autoMsgResendPeriod(), 1440);
}

void tst_KorvoClientSettings::mlsTransitionsAreLogged()
{
    Fixture fixture(KorvoStartValues::Alpha);
    fixture.policy.mlsService = false;
    KorvoClientSettings *settings = fixture.make();
    QVERIFY(!settings->mlsLoggingEnabled());
    QSignalSpy spy(settings, &KorvoClientSettings::mlsLoggingEnabledChanged);
    settings->setMlsLoggingEnabled(false); // nothing while the service is off
    QCOMPARE(spy.count(), 0);
    QVERIFY(!SettingsTestEnv::onDisk(fixture.path(Main), QStringLiteral("mlsLoggingEnabled")).isValid());

    fixture.policy.mlsService = true;
    LogCapture log;
    emit settings->mlsEnabledChanged();
    QCOMPARE(log.count(QStringLiteral("MLS SERVICE ENABLED TRANSITION: ")), 1);
    QVERIFY(log.contains(QStringLiteral("{ mlsEnabled : true, mlsGroupEnabled : true, mlsDMEnabled : true, "
                                        "mlsMigrationEnabled : false }")));
    emit settings->mlsProtocolEnabledChanged();
    QVERIFY(log.contains(QStringLiteral("MLS PROTOCOL ENABLED TRANSITION: { mlsProtocolEnabled : false }")));
}

void tst_KorvoClientSettings::twoFactorEnrolment()
{
    Fixture fixture(KorvoStartValues::Production);
    bool &enabled = fixture.policy.enabled;
    QString secret;
    bool confirmOk = false;
    KorvoClientSettings *settings = fixture.make();
    // The runtime's side: persist the state, answer the requests.
    connect(settings, &KorvoClientSettings::signalSetEnabled2FARequested, this, [&](bool on) { enabled = on; });
    connect(settings, &KorvoClientSettings::signalSetActive2FARequested, this,
            [&](bool on) { fixture.policy.active = on; });
    connect(settings, &KorvoClientSettings::signalTwoFactorSecretRequested, this,
            [&] { settings->twoFactorSecretDone(true, secret); });
    connect(settings, &KorvoClientSettings::signalTwoFactorConfirmRequested, this,
            [&](const QString &, bool) { settings->twoFactorConfirmDone(confirmOk); });
    QSignalSpy enrol(settings, &KorvoClientSettings::is2FAEnabledChanged);
    QSignalSpy activate(settings, &KorvoClientSettings::is2FAActiveChanged);

    settings->set2FAEnabled(true); // empty secret: refused
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{true, QStringLiteral("GetQRCode")}));
    QVERIFY(!enabled);
    secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    settings->set2FAEnabled(true);
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{false, secret}));
    QVERIFY(enabled);
    QVERIFY(!settings->isAutoLoginCheckEnable());
    settings->set2FAEnabled(true);
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{true, QStringLiteral("EQUAL")}));

    settings->set2FAActive(true, QStringLiteral("000000")); // wrong code drops the enrolment
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{false, QString()}));
    QCOMPARE(activate.takeFirst(), QList<QVariant>{true});
    QVERIFY(!enabled);
    QVERIFY(settings->isAutoLoginCheckEnable());

    // Enrolled and confirmed: automatic login goes off, the state is kept.
    KorvoSettings::setAutologin(fixture.main, true);
    settings->set2FAEnabled(true);
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{false, secret}));
    confirmOk = true;
    settings->set2FAActive(true, QStringLiteral("123456"));
    QCOMPARE(activate.takeFirst(), QList<QVariant>{false});
    QVERIFY(fixture.policy.active);
    QVERIFY(!KorvoSettings::autologin(fixture.main));
    // Switched off with a good code: both states are dropped.
    settings->set2FAActive(false, QStringLiteral("654321"));
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{false, QString()}));
    QCOMPARE(activate.takeFirst(), QList<QVariant>{false});
    QVERIFY(!fixture.policy.active);
    QVERIFY(!enabled);
    QVERIFY(enrol.isEmpty() && activate.isEmpty());
}

// Nobody answers the two-factor requests: they fail at once, and an answer
// no request waits for changes nothing. A queued answer arrives later.
void tst_KorvoClientSettings::twoFactorWithoutRuntime()
{
    Fixture fixture(KorvoStartValues::Production);
    KorvoClientSettings *settings = fixture.make();
    QSignalSpy enrol(settings, &KorvoClientSettings::is2FAEnabledChanged);
    QSignalSpy activate(settings, &KorvoClientSettings::is2FAActiveChanged);
    QSignalSpy persist(settings, &KorvoClientSettings::signalSetEnabled2FARequested);
    settings->set2FAEnabled(true);
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{true, QStringLiteral("GetQRCode")}));
    settings->set2FAActive(true, QStringLiteral("123456")); // also drops the enrolment, which is off
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{true, QStringLiteral("EQUAL")}));
    QCOMPARE(activate.takeFirst(), QList<QVariant>{true});
    settings->twoFactorSecretDone(true, QStringLiteral("JBSWY3DPEHPK3PXP"));
    settings->twoFactorConfirmDone(true);
    QCOMPARE(enrol.count(), 0);
    QCOMPARE(activate.count(), 0);
    QCOMPARE(persist.count(), 0);

    connect(settings, &KorvoClientSettings::signalTwoFactorSecretRequested, settings,
            [settings] { settings->twoFactorSecretDone(true, QStringLiteral("JBSWY3DPEHPK3PXP")); },
            Qt::QueuedConnection);
    settings->set2FAEnabled(true);
    QCOMPARE(enrol.count(), 0);
    QTRY_COMPARE(enrol.count(), 1);
    QCOMPARE(enrol.takeFirst(), (QList<QVariant>{false, QStringLiteral("JBSWY3DPEHPK3PXP")}));
    QCOMPARE(persist.takeFirst(), QList<QVariant>{true});
}

void tst_KorvoClientSettings::policyNotifierAndCleanAttachments()
{
    Fixture fixture(KorvoStartValues::Alpha);
    QVERIFY(writePref(fixture.path(Alpha), QStringLiteral("enableCleanAttachments"), true));
    FakePolicyNotifier notifier;
    fixture.policy.notifier = &notifier;
    KorvoClientSettings *settings = fixture.make();
    // Read at construction, before any connection: the runtime asks for it.
    QVERIFY(settings->policyCleanAttachments());
    QSignalSpy clean(settings, &KorvoClientSettings::signalPolicyCleanAttachmentsRequested);
    settings->setEnableCleanAttachments(false);
    QCOMPARE(clean.takeFirst(), QList<QVariant>{false});
    QVERIFY(!settings->policyCleanAttachments());

    QSignalSpy fileManager(settings, &KorvoClientSettings::fileManagerChanged);
    QSignalSpy mls(settings, &KorvoClientSettings::mlsEnabledChanged);
    QSignalSpy protocol(settings, &KorvoClientSettings::mlsProtocolEnabledChanged);
    emit notifier.signalEnableFileManagementChanged();
    emit notifier.signalMlsServiceEnabledChanged();
    emit notifier.signalMlsProtocolEnabledChanged();
    emit notifier.isTranslationAvailableChanged(true);
    emit notifier.isMetricsAvailableChanged(true);
    QCOMPARE(fileManager.count(), 1);
    QCOMPARE(mls.count(), 1);
    QCOMPARE(protocol.count(), 1);
    QVERIFY(settings->isTranslationAvailable());
    QVERIFY(settings->isMetricsAvailable());

    // Without a policy the notifier is let go and the fallbacks answer.
    settings->setNetworkPolicy(nullptr);
    emit notifier.signalMlsServiceEnabledChanged();
    QCOMPARE(mls.count(), 1);
    QVERIFY(!settings->mlsEnabled());
    QVERIFY(!settings->displayMaps());
}

void tst_KorvoClientSettings::sharedInstance()
{
    Fixture fixture(KorvoStartValues::Production);
    KorvoClientSettings *first = KorvoClientSettings::instance(true);
    QCOMPARE(KorvoClientSettings::instance(false), first);
    QVERIFY(first->isDebug());
    QPointer<KorvoClientSettings> guard(first);
    KorvoClientSettings::releaseInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    KorvoClientSettings *second = KorvoClientSettings::instance(false);
    QVERIFY(!second->isDebug());
    KorvoClientSettings::releaseInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_GUILESS_MAIN(tst_KorvoClientSettings)
#include "tst_KorvoClientSettings.moc"
