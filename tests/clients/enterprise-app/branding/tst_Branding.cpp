#include "Branding.h"
#include "FakeRegkeysFetcher.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct Area
{
    const char *name;
    int p, s, u;
};
// The palette areas and their colour counts, in declaration order.
const Area kAreas[] = {{"gbl", 16, 3, 4}, {"cal", 8, 3, 7}, {"cht", 8, 3, 5}, {"hdr", 8, 3, 4},
                       {"ftr", 10, 3, 4}, {"nav", 8, 3, 4}, {"rgs", 8, 3, 4}, {"snv", 9, 3, 4}};

QStringList paletteNames()
{
    QStringList names;
    for (const Area &a : kAreas) {
        for (int i = 1; i <= a.p; ++i)
            names << QStringLiteral("palette_%1_p%2").arg(a.name).arg(i);
        for (int i = 1; i <= a.s; ++i)
            names << QStringLiteral("palette_%1_s%2").arg(a.name).arg(i);
        for (int i = 1; i <= a.u; ++i)
            names << QStringLiteral("palette_%1_u%2").arg(a.name).arg(i);
    }
    return names;
}

// The shipped default palette, from its description: area, key -> colour.
QString defaultColour(const QString &area, const QString &key, bool enterprise)
{
    const QChar family = key.at(0);
    const int n = key.mid(1).toInt();
    static const QHash<QString, QString> further = {
        {"gbl p9", "#007bff"}, {"gbl p10", "#fafafa"}, {"gbl p11", "#49454f"}, {"gbl p12", "#e5e5e5"},
        {"gbl p13", "#c4c4c4"}, {"gbl p14", "#1F47CD"}, {"gbl p15", "#E3F4FF"}, {"gbl p16", "#595959"},
        {"cal u5", "#c2000a"}, {"cal u6", "#f69695"}, {"cal u7", "#6cc463"}, {"cht u5", "#bb0016"},
        {"ftr p9", "#1f47cd"}, {"ftr p10", "#ededed"}, {"snv p9", "#ffffff"}};
    if (enterprise && area == "gbl" && family == 'p' && n >= 14)
        return QString();
    if (area == "cal" && key == "p1")
        return "#242424";
    if (area == "cal" && key == "u3")
        return "#ffffff";
    if (area == "snv" && key == "s2")
        return "#000000";
    if (area == "snv" && key == "s3")
        return "#ffffff";
    const QStringList p = {"#000000", "#ffffff", "#3b3b3b", "#6c6c6c", "#9a9a9a", "#cdcdcd", "#e6e6e6", "#f4f4f4"};
    const QStringList s = {"#f39200", "#ba6400", "#ffc346"};
    const QStringList u = {"#d0021b", "#24d321", "#fff5e6", "#ffebcc"};
    if (family == 'p' && n <= 8)
        return p.at(n - 1);
    if (family == 's')
        return s.at(n - 1);
    if (family == 'u' && n <= 4)
        return u.at(n - 1);
    return further.value(area + ' ' + key);
}

QString testColour(const QString &area, const QString &key)
{
    if (area == "cal")
        return QString();
    const QChar family = key.at(0);
    const int n = key.mid(1).toInt();
    const QStringList p = {"#3D1255", "#D4C66A", "#002200", "#004400", "#116811", "#2d882d", "#55aa55", "#88cc88"};
    const QStringList s = {"#28546C", "#113B51", "#6F90A2"};
    const QStringList u = {"#801515", "#645092", "#407F7F", "#FFAAAA"};
    if (area == "snv" && key == "p9")
        return "#D4C66A";
    if (family == 'p')
        return n <= 8 ? p.at(n - 1) : QString();
    if (family == 's')
        return s.at(n - 1);
    return n <= 4 ? u.at(n - 1) : QString();
}

void startAs(int clientType, quint64 flags, int environment)
{
    KorvoStartValues::setClientType(clientType);
    KorvoStartValues::setEditionFlags(flags);
    KorvoStartValues::setEnvironment(environment);
}

QString prop(const QObject *o, const char *name)
{
    return o->property(name).toString();
}

// Records the names of the signals an object emits, in order.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SignalRecorder(QObject *source) : m_source(source)
    {
        const QMetaObject *meta = source->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal)
                connect(source, m, this, metaObject()->method(metaObject()->indexOfSlot("record()")));
        }
    }
    QStringList names;
public slots:
    void record() { names << QString::fromLatin1(m_source->metaObject()->method(senderSignalIndex()).name()); }

private:
    QObject *m_source;
};

} // namespace

class tst_Branding : public QObject
{
    Q_OBJECT

private slots:
    void init() { startAs(KorvoStartValues::Standard, 0, KorvoStartValues::Production); }

    void editionChoice_data();
    void editionChoice();
    void unknownEnvironmentLoadsNothing();
    void palette_data();
    void palette();
    void metaObjectListsThePaletteInOrder();
    void imagesOfTheEditions_data();
    void imagesOfTheEditions();
    void copyTexts_data();
    void copyTexts();
    void lightLoadKeepsEarlierLinks();
    void malformedThemeEmptiesTheStrings();
    void unopenableThemeChangesNothing();
    void loadEmitsEachSignalOnceInOrder();
    void failedImagesAreLoggedOnce();
    void applyLinksJson_data();
    void applyLinksJson();
    void downloadedLinkValuesAreChecked_data();
    void downloadedLinkValuesAreChecked();
    void ozkDownload_data();
    void ozkDownload();
    void ozkDownloadWithoutFetcher();
};

void tst_Branding::editionChoice_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<int>("environment");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("trayWin");
    QTest::addColumn<QString>("trayMac");
    QTest::addColumn<QString>("trayLinux");

    const QString korvoWin = ":/images/icon_korvo_systray_windows_1x.png";
    const QString korvoMac = ":/images/icon_korvo_systray_mac_1x.png";
    const QString ent = ":/images/icon_enterprise_systray.png";
    QTest::newRow("client type 1: hosted") << 1 << quint64(0) << 3
        << ":/products/VizadOdi/defaulttheme.json" << "Uvo Korvo" << "Uvo Korvo" << korvoWin << korvoMac << korvoWin;
    QTest::newRow("client type 2: enterprise") << 2 << quint64(0) << 3
        << ":/products/KorvoEnterprise/defaulttheme.json" << "Korvo Enterprise" << "Korvo Enterprise" << ent << ent << ent;
    QTest::newRow("client type 2 wins over flags") << 2 << quint64(0x30) << 3
        << ":/products/KorvoEnterprise/defaulttheme.json" << "Korvo Enterprise" << "Korvo Enterprise" << ent << ent << ent;
    QTest::newRow("flag 0x10: government") << 1 << quint64(0x10) << 3
        << ":/products/UvoKorvoGov/defaulttheme.json" << "Uvo KorvoGov" << "Uvo KorvoGov"
        << korvoWin << korvoMac << ":/products/UvoKorvoGov/UvoKorvoGov.png";
    QTest::newRow("flag 0x20: dedicated cloud") << 1 << quint64(0x20) << 3
        << ":/products/UvoKorvoGovOzk/defaulttheme.json" << "Uvo KorvoGov" << "Uvo KorvoGovOzk"
        << korvoWin << korvoMac << ":/products/UvoKorvoGovOzk/UvoKorvoGovOzk.png";
    QTest::newRow("both flags: government") << 1 << quint64(0x30) << 3
        << ":/products/UvoKorvoGov/defaulttheme.json" << "Uvo KorvoGov" << "Uvo KorvoGov"
        << korvoWin << korvoMac << ":/products/UvoKorvoGov/UvoKorvoGov.png";
    QTest::newRow("environment 3 alpha-free hosted") << 1 << quint64(0) << 0
        << ":/products/VizadOdi/defaulttheme.json" << "Uvo Korvo" << "Uvo Korvo" << korvoWin << korvoMac << korvoWin;
    QTest::newRow("environment 4: nothing") << 1 << quint64(0) << 4
        << "" << "" << "Uvo Korvo" << "" << "" << "";
    QTest::newRow("environment 4, flag 0x20: nothing") << 1 << quint64(0x20) << 4
        << "" << "" << "Uvo KorvoGovOzk" << "" << "" << "";
    QTest::newRow("environment 4, client type 2: enterprise") << 2 << quint64(0) << 4
        << ":/products/KorvoEnterprise/defaulttheme.json" << "Korvo Enterprise" << "Korvo Enterprise" << ent << ent << ent;
}

void tst_Branding::editionChoice()
{
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(int, environment);
    startAs(clientType, flags, environment);
    Branding branding;
    QTEST(branding.editionThemeFile(), "theme");
    QTEST(branding.copyText("productName"), "productName");
    QTEST(prop(&branding, "copy_productName"), "productName");
    QTEST(branding.productDisplayName(), "displayName");
    QTEST(branding.systrayIconPath(0), "trayWin");
    QTEST(branding.systrayIconPath(1), "trayMac");
    QTEST(branding.systrayIconPath(2), "trayLinux");
    QCOMPARE(branding.systrayIconPath(3), QString());
    QCOMPARE(branding.palette_url(), QStringLiteral("#007aff"));
    QCOMPARE(branding.coachMarkFileName(), QStringLiteral(":/products/VizadOdi/coachmarks.json"));
}

void tst_Branding::unknownEnvironmentLoadsNothing()
{
    startAs(1, 0, 4);
    LogCapture log;
    Branding branding;
    QVERIFY(log.contains("Unable to load theme file"));
    QVERIFY(branding.palette().isEmpty());
    for (const QString &name : paletteNames())
        QCOMPARE(prop(&branding, name.toLatin1()), QString());
    QCOMPARE(prop(&branding, "links_supportURL"), QString());
    QCOMPARE(prop(&branding, "copy_appShortName"), QString());
    QCOMPARE(branding.palette_url(), QStringLiteral("#007aff"));
}

void tst_Branding::palette_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<bool>("loadTest");
    QTest::newRow("hosted default") << 1 << quint64(0) << false;
    QTest::newRow("government default") << 1 << quint64(0x10) << false;
    QTest::newRow("dedicated-cloud default") << 1 << quint64(0x20) << false;
    QTest::newRow("enterprise default") << 2 << quint64(0) << false;
    QTest::newRow("test theme") << 1 << quint64(0) << true;
}

void tst_Branding::palette()
{
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(bool, loadTest);
    startAs(clientType, flags, 3);
    Branding branding;
    if (loadTest)
        branding.loadDefaultLightTheme();
    for (const QString &name : paletteNames()) {
        const QStringList parts = name.split('_');
        const QString expected = loadTest ? testColour(parts[1], parts[2])
                                          : defaultColour(parts[1], parts[2], clientType == 2);
        QVERIFY2(prop(&branding, name.toLatin1()) == expected, qPrintable(name));
        // The map carries the same value.
        QCOMPARE(branding.palette().value(parts[1]).toMap().value(parts[2]).toString(), expected);
    }
    const QVariantMap build = branding.palette().value("build").toMap();
    QCOMPARE(build.value("whiteLabelBuild"), QVariant(false));
    QCOMPARE(build.value("rgsSSOCompanyId"), QVariant(QString()));
    QCOMPARE(build.value("rgsNativeFlowSupported"), QVariant(true));
    QCOMPARE(branding.palette().value("extras").toMap().value("tileWelcomeScreenBackground"), QVariant(true));
}

void tst_Branding::metaObjectListsThePaletteInOrder()
{
    Branding branding;
    const QMetaObject *meta = branding.metaObject();
    QStringList listed;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QString name = QString::fromLatin1(p.name());
        if (!name.startsWith("palette_") || name == "palette_url")
            continue;
        listed << name;
        QVERIFY2(p.hasNotifySignal(), qPrintable(name));
        QCOMPARE(QString::fromLatin1(p.notifySignal().name()), name + "Changed");
        QVERIFY(!p.isWritable());
    }
    QCOMPARE(listed.size(), 135);
    QCOMPARE(listed, paletteNames());

    int images = 0, copies = 0, links = 0;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QString name = QString::fromLatin1(meta->property(i).name());
        images += name.startsWith("images_");
        copies += name.startsWith("copy_");
        links += name.startsWith("links_");
    }
    QCOMPARE(images, 31);
    QCOMPARE(copies, 21);
    QCOMPARE(links, 17);
    QVERIFY(meta->indexOfProperty("images_systray_linux") < 0);
    QVERIFY(meta->indexOfSignal("images_systray_linuxChanged()") >= 0);
    QVERIFY(meta->indexOfProperty("images_uvo_logo") >= 0);
    QVERIFY(!meta->property(meta->indexOfProperty("palette_url")).hasNotifySignal());
}

void tst_Branding::imagesOfTheEditions_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::newRow("hosted back arrow") << 1 << quint64(0) << "images_drawerBackArrowImgSrc" << "ic_back";
    QTest::newRow("hosted check mark absent") << 1 << quint64(0) << "images_stdCheckMark" << "";
    QTest::newRow("hosted mobile") << 1 << quint64(0) << "images_ic_mobile" << "ic-mobile-idconnect";
    QTest::newRow("hosted timer") << 1 << quint64(0) << "images_ic_timer_grey" << "ic_timer_grey";
    QTest::newRow("hosted add device") << 1 << quint64(0) << "images_ic_add_device" << "ic-add-device";
    QTest::newRow("hosted uvo logo") << 1 << quint64(0) << "images_uvo_logo" << "qrc:///products/VizadOdi/uvo-korvo-black.png";
    QTest::newRow("hosted edit absent") << 1 << quint64(0) << "images_ic_edit" << "";
    QTest::newRow("hosted light background") << 1 << quint64(0) << "images_backgroundLight"
                                             << "qrc:///images/korvo_background_light_matrix.png";
    QTest::newRow("government logo") << 1 << quint64(0x10) << "images_logo" << "qrc:///products/UvoKorvoGov/logo-korvo-pro-black.png";
    QTest::newRow("dedicated-cloud legacy logo") << 1 << quint64(0x20) << "images_legacyLogo"
                                                 << "qrc:/products/UvoKorvoGovOzk/sidenav-logo-korvo-pro.png";
    QTest::newRow("enterprise mobile absent") << 2 << quint64(0) << "images_ic_mobile" << "";
    QTest::newRow("enterprise uvo logo absent") << 2 << quint64(0) << "images_uvo_logo" << "";
    QTest::newRow("enterprise background") << 2 << quint64(0) << "images_background"
                                           << "qrc:///products/KorvoEnterprise/ic-image-ent-bg.png";
}

void tst_Branding::imagesOfTheEditions()
{
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(QString, property);
    startAs(clientType, flags, 3);
    Branding branding;
    QTEST(prop(&branding, property.toLatin1()), "value");
}

void tst_Branding::copyTexts_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("guest welcome, hosted") << 1 << quint64(0) << "welcomeToStringGuest" << "Let your contacts know you are on Uvo Korvo";
    QTest::newRow("guest welcome, government") << 1 << quint64(0x10) << "welcomeToStringGuest" << "";
    QTest::newRow("guest welcome, enterprise") << 2 << quint64(0) << "welcomeToStringGuest" << "";
    QTest::newRow("short name, enterprise") << 2 << quint64(0) << "appShortName" << "Korvo";
    QTest::newRow("phone, enterprise") << 2 << quint64(0) << "addYourPhone" << "Add your phone number to help your friends find you on Korvo Pro";
    QTest::newRow("footer, government") << 1 << quint64(0x20) << "newDeviceFooter" << "- THE UVO KORVO STELVANE TEAM";
    QTest::newRow("line break kept") << 1 << quint64(0) << "migrateEnterPassword"
                                     << "To ensure a seamless authentication, you\nwill first enter your Uvo Korvo password.";
    QTest::newRow("typographic quotes") << 1 << quint64(0) << "goToSettingsDevMgmt"
                                        << QString::fromUtf8("Go to Uvo Korvo Settings > Device Management.\nClick on \u201cAdd Device\u201d button.");
    QTest::newRow("powered by empty") << 1 << quint64(0) << "poweredBy" << "";
    QTest::newRow("unknown key") << 1 << quint64(0) << "nothing" << "";
}

void tst_Branding::copyTexts()
{
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(QString, key);
    startAs(clientType, flags, 3);
    Branding branding;
    QTEST(branding.copyText(key), "text");
    if (key != "nothing")
        QTEST(prop(&branding, ("copy_" + key).toLatin1()), "text");
}

void tst_Branding::lightLoadKeepsEarlierLinks()
{
    Branding branding;
    const QString deviceSync = branding.link("devicesyncLearnMoreUrl");
    QVERIFY(!deviceSync.isEmpty());
    branding.loadDefaultLightTheme();
    QCOMPARE(branding.link("devicesyncLearnMoreUrl"), deviceSync);
    QCOMPARE(branding.linksJson().value("devicesyncLearnMoreUrl").toString(), deviceSync);
    // The property follows the file; the links object keeps the key.
    QCOMPARE(prop(&branding, "links_devicesyncLearnMoreUrl"), QString());
    QCOMPARE(branding.link("salesEmail"), QStringLiteral("sales@example.com"));
    QCOMPARE(branding.link("nothing"), QString());
    branding.loadDefaultDarkTheme();
    QCOMPARE(prop(&branding, "palette_gbl_s1"), QStringLiteral("#f39200"));
}

void tst_Branding::malformedThemeEmptiesTheStrings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"gbl\": {\"p1\": \"#123456\"");
    file.close();

    Branding branding;
    const QString supportUrl = branding.link("supportURL");
    const QString product = prop(&branding, "copy_productName");
    QSignalSpy links(&branding, &Branding::links_changed);
    branding.loadThemeFile(path);
    QCOMPARE(links.count(), 1);
    QVERIFY(branding.palette().isEmpty());
    QCOMPARE(prop(&branding, "palette_gbl_p1"), QString());
    QCOMPARE(prop(&branding, "images_logo"), QString());
    QCOMPARE(prop(&branding, "links_supportURL"), QString());
    QCOMPARE(branding.link("supportURL"), supportUrl);
    QCOMPARE(prop(&branding, "copy_productName"), product);
}

void tst_Branding::unopenableThemeChangesNothing()
{
    Branding branding;
    SignalRecorder recorder(&branding);
    LogCapture log;
    branding.loadThemeFile("/nonexistent/theme.json");
    QVERIFY(log.contains("Unable to load theme file"));
    QVERIFY(log.contains("/nonexistent/theme.json"));
    QVERIFY(recorder.names.isEmpty());
    QCOMPARE(prop(&branding, "palette_gbl_s1"), QStringLiteral("#f39200"));
}

void tst_Branding::loadEmitsEachSignalOnceInOrder()
{
    Branding branding;
    SignalRecorder recorder(&branding);
    branding.loadDefaultLightTheme();

    QStringList expected{"paletteChanged"};
    for (const QString &name : paletteNames())
        expected << name + "Changed";
    const QStringList images = {"drawerBackArrowImgSrc", "stdCheckMark", "ic_mobile", "ic_select_network",
        "ic_checkmark", "ic_start", "ic_timer_grey", "ic_address_book", "ic_art_close_white_8x8", "ic_bor_grey",
        "ic_search_grey", "ic_back", "ic_block_user", "ic_notifications_grey", "ic_crown_grey", "ic_cell_open",
        "ic_local_phone_black_24_px", "ic_local_phone_down_28_x_24", "ic_add_device", "ic_edit", "ic_stop",
        "ic_emoji", "mi_check_mark", "legacyLogoSmall", "legacyLogo", "logo", "uvo_logo", "background",
        "backgroundLight", "systray_mac", "systray_win", "systray_linux"};
    for (const QString &key : images)
        expected << "images_" + key + "Changed";
    const QStringList copies = {"newDeviceTitle", "newDeviceBody", "newDeviceFooter", "productName",
        "appShortName", "welcomeToString", "welcomeToStringGuest", "inviteSomeoneTo", "migrateEnterPassword",
        "newDeviceNotAdded", "goToSettingsDevMgmt", "configHelpMsg", "suspendingDevice", "addYourPhone",
        "privateByDesign", "useYourPassword", "poweredBy", "welcomeToStringAgree", "whatIsKeyVerification",
        "noInternetError", "tutorialPopupMessage"};
    for (const QString &key : copies)
        expected << "copy_" + key + "Changed";
    const QStringList links = {"privacyPolicyURL", "legalURL", "termsOfUseURL", "questionsURL", "downloadURL",
        "supportURL", "products", "signupURL", "salesEmail", "faqURL", "keyboardShortcutInstructionsURL",
        "verificationLearnMoreUrl", "devicesyncLearnMoreUrl", "complianceLearnMoreUrl", "korvoTermsOfUseURL",
        "korvoPrivacyPolicyURL", "guestUsersLearnMoreUrl"};
    for (const QString &key : links)
        expected << "links_" + key + "Changed";
    expected << "links_changed";
    QCOMPARE(recorder.names, expected);
}

void tst_Branding::failedImagesAreLoggedOnce()
{
    Branding branding;
    LogCapture log;
    branding.addErrorLoadedImage("qrc:///images/korvo_background_light_matrix.png");
    branding.addErrorLoadedImage("qrc:///images/korvo_background_light_matrix.png");
    QCOMPARE(log.count("Error Loading Images:"), 1);
    branding.addErrorLoadedImage("qrc:/other.png");
    QCOMPARE(log.count("Error Loading Images:"), 2);
    // The second report lists both failures.
    QCOMPARE(log.count("korvo_background_light_matrix.png"), 2);
    QCOMPARE(log.count("qrc:/other.png"), 1);
}

void tst_Branding::applyLinksJson_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("changedSignals");
    QTest::addColumn<QStringList>("objectKeys");

    const QStringList defaultKeys = Branding().linksJson().keys();
    QTest::newRow("only supportURL")
        << QByteArray(R"({"links": {"supportURL": "https://help.example.org/"}})") << 0
        << QStringList{"links_supportURLChanged", "links_changed"} << QStringList{"supportURL"};
    QTest::newRow("only unknown keys")
        << QByteArray(R"({"links": {"other": "https://x.example.org/"}})") << 0 << QStringList() << defaultKeys;
    QTest::newRow("links is an array") << QByteArray(R"({"links": ["https://x.example.org/"]})") << -1
                                       << QStringList() << defaultKeys;
    QTest::newRow("no links member") << QByteArray(R"({"link": {}})") << -1 << QStringList() << defaultKeys;
    QTest::newRow("not json") << QByteArray("links") << -1 << QStringList() << defaultKeys;
    QTest::newRow("array document") << QByteArray("[]") << -1 << QStringList() << defaultKeys;
    QTest::newRow("terms sets its own property")
        << QByteArray(R"({"links": {"korvoTermsOfUseURL": "https://t.example.org/", "x": "https://x.example.org/"}})")
        << 0 << QStringList{"links_korvoTermsOfUseURLChanged", "links_changed"}
        << QStringList{"korvoTermsOfUseURL", "x"};
    QTest::newRow("applied in table order")
        << QByteArray(R"({"links": {"korvoTermsOfUseURL": "https://t.example.org/",
                      "guestUsersLearnMoreUrl": "https://g.example.org/", "legalURL": "https://l.example.org/"}})")
        << 0 << QStringList{"links_legalURLChanged", "links_guestUsersLearnMoreUrlChanged",
                            "links_korvoTermsOfUseURLChanged", "links_changed"}
        << QStringList{"guestUsersLearnMoreUrl", "korvoTermsOfUseURL", "legalURL"};
}

void tst_Branding::applyLinksJson()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, objectKeys);
    Branding branding;
    const QString before = prop(&branding, "links_guestUsersLearnMoreUrl");
    SignalRecorder recorder(&branding);
    QTEST(branding.applyLinksJson(text), "result");
    QTEST(recorder.names, "changedSignals");
    QStringList keys = branding.linksJson().keys();
    keys.sort();
    objectKeys.sort();
    QCOMPARE(keys, objectKeys);
    if (branding.linksJson().contains("supportURL") && objectKeys.size() == 1)
        QCOMPARE(prop(&branding, "links_supportURL"), QStringLiteral("https://help.example.org/"));
    if (QTest::currentDataTag() == QByteArray("terms sets its own property")) {
        QCOMPARE(prop(&branding, "links_korvoTermsOfUseURL"), QStringLiteral("https://t.example.org/"));
        QCOMPARE(prop(&branding, "links_guestUsersLearnMoreUrl"), before);
    }
}

void tst_Branding::downloadedLinkValuesAreChecked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("kept");
    QTest::newRow("https") << "supportURL" << QJsonValue("https://help.example.org/a?b=c") << true;
    QTest::newRow("http") << "faqURL" << QJsonValue("http://help.example.org/faq") << true;
    QTest::newRow("mailto") << "supportURL" << QJsonValue("mailto:help@example.org") << true;
    QTest::newRow("javascript") << "supportURL" << QJsonValue("javascript:alert(1)") << false;
    QTest::newRow("file") << "privacyPolicyURL" << QJsonValue("file:///etc/passwd") << false;
    QTest::newRow("no host") << "supportURL" << QJsonValue("https://") << false;
    QTest::newRow("relative") << "supportURL" << QJsonValue("/help") << false;
    QTest::newRow("not a string") << "supportURL" << QJsonValue(5) << false;
    QTest::newRow("sales address") << "salesEmail" << QJsonValue("sales@example.org") << true;
    QTest::newRow("sales url refused") << "salesEmail" << QJsonValue("https://example.org/") << false;
    QTest::newRow("unknown key, javascript") << "other" << QJsonValue("javascript:alert(1)") << false;
}

void tst_Branding::downloadedLinkValuesAreChecked()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, kept);
    Branding branding;
    const QString before = branding.link(key);
    QJsonObject links{{key, value}, {"legalURL", "https://legal.example.org/"}};
    LogCapture log;
    QCOMPARE(branding.applyLinksJson(QJsonDocument(QJsonObject{{"links", links}}).toJson()), 0);
    QCOMPARE(branding.linksJson().contains(key), kept);
    QCOMPARE(log.lines(QtWarningMsg).size(), kept ? 0 : 1);
    if (kept)
        QCOMPARE(branding.link(key), value.toString());
    if (!kept && key != "other")
        QCOMPARE(prop(&branding, ("links_" + key).toLatin1()), before);
    QCOMPARE(prop(&branding, "links_legalURL"), QStringLiteral("https://legal.example.org/"));
}

void tst_Branding::ozkDownload_data()
{
    QTest::addColumn<int>("startAnswer");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("criticalLine");
    QTest::addColumn<QString>("supportURL");
    const QString retrieve = "Internal error occurred. Unable to retrieve OZK branding information at this time";
    const QString parse = "Internal error occurred. Unable to parse OZK branding information at this time";
    const QByteArray good = R"({"links": {"supportURL": "https://ozk.example.org/"}})";
    QTest::newRow("cannot start") << -1 << false << good << retrieve << QString();
    QTest::newRow("fetch failed") << 0 << false << good << QString() << QString();
    QTest::newRow("parse error") << 0 << true << QByteArray("not json") << parse << QString();
    QTest::newRow("links applied") << 0 << true << good << QString() << "https://ozk.example.org/";
}

void tst_Branding::ozkDownload()
{
    QFETCH(int, startAnswer);
    QFETCH(bool, succeeded);
    QFETCH(QByteArray, text);
    QFETCH(QString, criticalLine);
    QFETCH(QString, supportURL);
    startAs(1, 0x20, 3);
    Branding branding;
    const QString themeSupport = branding.link("supportURL");
    FakeRegkeysFetcherFactory factory;
    factory.startAnswer = startAnswer;
    factory.succeeded = succeeded;
    factory.text = text;
    branding.setFetcherFactory(&factory);

    LogCapture log;
    branding.requestOzkBranding();
    QCOMPARE(factory.askedKind, 2);
    QVERIFY(log.contains("Loading OZK branding request"));
    if (startAnswer == 0) {
        QVERIFY(factory.made);
        factory.made->complete();
        QTRY_VERIFY(!factory.made); // released after its completion
    }
    const QStringList critical = log.lines(QtCriticalMsg);
    QCOMPARE(critical, criticalLine.isEmpty() ? QStringList() : QStringList{criticalLine});
    QCOMPARE(branding.link("supportURL"), supportURL.isEmpty() ? themeSupport : supportURL);
}

void tst_Branding::ozkDownloadWithoutFetcher()
{
    const QString retrieve = "Internal error occurred. Unable to retrieve OZK branding information at this time";
    Branding branding;
    {
        LogCapture log;
        branding.requestOzkBranding(); // no factory handed in
        QCOMPARE(log.lines(QtCriticalMsg), QStringList{retrieve});
    }
    FakeRegkeysFetcherFactory factory;
    branding.setFetcherFactory(&factory);
    branding.requestOzkBranding();
    LogCapture log;
    emit factory.made->signalRequestCompleted(nullptr);
    QCOMPARE(log.lines(QtCriticalMsg), QStringList{retrieve});
    factory.made->deleteLater();
}

QTEST_GUILESS_MAIN(tst_Branding)
#include "tst_Branding.moc"
