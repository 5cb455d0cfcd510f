#include "QtScreenFacts.h"
#include "ScreenFacts.h"
#include "ScreenResolutionMonitor.h"
#include "settings/KorvoClientSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

struct FakeScreen
{
    QString name;
    qreal logical = 96;
    qreal physical = 96;
    qreal ratio = 1;
};

// Screens of any density, and a zoom the test sets.
class FakeScreenFacts : public ScreenFacts
{
public:
    QList<FakeScreen> screens;
    int held = 0; // -1: none
    double zoom = 1.0;

    bool hasScreen() const override { return held >= 0 && held < screens.size(); }
    bool holdScreen(const QString &name) override
    {
        for (int i = 0; i < screens.size(); ++i) {
            if (screens[i].name == name) {
                held = i;
                return true;
            }
        }
        return false;
    }
    qreal logicalDpi() const override { return screens[held].logical; }
    qreal physicalDpi() const override { return screens[held].physical; }
    qreal devicePixelRatio() const override { return screens[held].ratio; }
    QString name() const override { return screens[held].name; }
    QRect geometry() const override { return QRect(0, 0, 1920, 1080); }
    double zoomFactor() const override { return zoom; }

    void changeDpi(qreal logical)
    {
        screens[held].logical = logical;
        emit logicalDotsPerInchChanged(logical);
    }
};

struct Monitor
{
    explicit Monitor(QList<FakeScreen> screens, double zoom = 1.0)
    {
        auto owned = std::make_unique<FakeScreenFacts>();
        owned->screens = std::move(screens);
        owned->zoom = zoom;
        facts = owned.get();
        monitor = std::make_unique<ScreenResolutionMonitor>(std::move(owned));
    }
    FakeScreenFacts *facts = nullptr;
    std::unique_ptr<ScreenResolutionMonitor> monitor;
};

const FakeScreen kDense{"dense", 144, 144, 1.5};
const FakeScreen kPlain{"plain", 96, 96, 1};

} // namespace

class tst_ScreenResolutionMonitor : public QObject
{
    Q_OBJECT

private slots:
    void startValuesWithoutScreen();
    void startUp_data();
    void startUp();
    void movingToAPlainScreen();
    void zoomAfterStartUp();
    void signalsInOrder();
    void unchangedDpiDoesNotRefresh();
    void changedDpiRefreshes();
    void unknownScreenOnlyLogs();
    void invalidDpiChangesNothing();
    void zoomSanitised_data();
    void zoomSanitised();
    void storedTextZoomReadsAsNoZoom();
};

void tst_ScreenResolutionMonitor::startValuesWithoutScreen()
{
    Monitor m({}, 2.0);
    m.facts->held = -1;
    m.monitor->refreshScaling(true);
    QCOMPARE(m.monitor->scale(), 1.0);
    QCOMPARE(m.monitor->fontScale(), 1.0);
    QCOMPARE(m.monitor->imageScaleStr(), QStringLiteral("1"));
    QCOMPARE(m.monitor->imageScale(), 1.0);
    QCOMPARE(m.monitor->dpi(), 0);
}

void tst_ScreenResolutionMonitor::startUp_data()
{
    QTest::addColumn<qreal>("logical");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("fontScale");
    QTest::addColumn<QString>("imageScaleStr");
    QTest::newRow("144 dpi, ratio 1.5") << qreal(144) << qreal(1.5) << 1.0 << 1.5 << 0.75 << "1.5";
    QTest::newRow("96 dpi, ratio 1") << qreal(96) << qreal(1) << 1.0 << 1.0 << 0.75 << "";
    QTest::newRow("ratio 2") << qreal(192) << qreal(2) << 1.0 << 2.0 << 0.75 << "2";
    QTest::newRow("ratio 1.25") << qreal(120) << qreal(1.25) << 1.0 << 1.25 << 0.75 << "1.25";
    QTest::newRow("zoom 2 at start") << qreal(96) << qreal(1) << 2.0 << 2.0 << 1.5 << "";
    QTest::newRow("fractional dpi truncated") << qreal(143.9) << qreal(1) << 1.0 << 143.0 / 96 << 0.75 << "";
}

void tst_ScreenResolutionMonitor::startUp()
{
    QFETCH(qreal, logical);
    QFETCH(qreal, ratio);
    QFETCH(double, zoom);
    Monitor m({FakeScreen{"s", logical, 100, ratio}}, zoom);
    QTEST(m.monitor->scale(), "scale");
    QTEST(m.monitor->fontScale(), "fontScale");
    QTEST(m.monitor->imageScaleStr(), "imageScaleStr");
    QCOMPARE(m.monitor->imageScale(), double(ratio));
    QCOMPARE(m.monitor->dpi(), int(logical));
}

void tst_ScreenResolutionMonitor::movingToAPlainScreen()
{
    Monitor m({kDense, kPlain});
    QCOMPARE(m.monitor->scale(), 1.5);
    m.monitor->screenChanged("plain");
    QCOMPARE(m.monitor->scale(), 1.0);
    QCOMPARE(m.monitor->fontScale(), 0.5);
    QCOMPARE(m.monitor->imageScaleStr(), QString());
    QCOMPARE(m.monitor->imageScale(), 1.0);
    QCOMPARE(m.monitor->startupScale(), 1.5);
}

void tst_ScreenResolutionMonitor::zoomAfterStartUp()
{
    Monitor m({kPlain});
    m.facts->zoom = 1.25;
    m.monitor->refreshScaling();
    QCOMPARE(m.monitor->scale(), 1.25);
    QCOMPARE(m.monitor->fontScale(), 0.9375);
}

void tst_ScreenResolutionMonitor::signalsInOrder()
{
    Monitor m({kPlain});
    QStringList order;
    auto *mon = m.monitor.get();
    connect(mon, &ScreenResolutionMonitor::imageScaleStrChanged, this, [&] { order << "imageScaleStr"; });
    connect(mon, &ScreenResolutionMonitor::imageScaleChanged, this, [&] { order << "imageScale"; });
    connect(mon, &ScreenResolutionMonitor::fontScaleChanged, this, [&] { order << "fontScale"; });
    connect(mon, &ScreenResolutionMonitor::scaleChanged, this, [&] { order << "scale"; });
    LogCapture log;
    mon->refreshScaling(false); // nothing changes, all four still announce
    QCOMPARE(order, (QStringList{"imageScaleStr", "imageScale", "fontScale", "scale"}));
    QVERIFY(log.contains("SCREEN RESOLUTION: { phy dpi: 96, screen: QRect(0,0 1920x1080), dpiX: 96, devicePixelRatio: 1 }"));
    QVERIFY(log.contains("SCREEN RESOLUTION: { scale: 1, imageScaleStr: , fontScale: 0.75 }"));
}

void tst_ScreenResolutionMonitor::unchangedDpiDoesNotRefresh()
{
    Monitor m({kDense});
    QSignalSpy scale(m.monitor.get(), &ScreenResolutionMonitor::scaleChanged);
    LogCapture log;
    m.facts->changeDpi(144);
    QCOMPARE(scale.count(), 0);
    QVERIFY(log.contains("DPI changed: new="));
}

void tst_ScreenResolutionMonitor::changedDpiRefreshes()
{
    Monitor m({kDense});
    QSignalSpy scale(m.monitor.get(), &ScreenResolutionMonitor::scaleChanged);
    m.facts->changeDpi(192);
    QCOMPARE(scale.count(), 1);
    QCOMPARE(m.monitor->scale(), 2.0);
    QCOMPARE(m.monitor->fontScale(), 0.75 * 2.0 / 1.5);
}

void tst_ScreenResolutionMonitor::unknownScreenOnlyLogs()
{
    Monitor m({kDense, kPlain});
    QSignalSpy scale(m.monitor.get(), &ScreenResolutionMonitor::scaleChanged);
    LogCapture log;
    m.monitor->screenChanged("nowhere");
    QCOMPARE(scale.count(), 0);
    QCOMPARE(m.monitor->scale(), 1.5);
    QVERIFY(log.contains("Screen Resolution Monitor: screen changed"));
}

void tst_ScreenResolutionMonitor::invalidDpiChangesNothing()
{
    Monitor m({kDense, FakeScreen{"broken", 96, 0.5, 1}});
    m.facts->zoom = 1.0;
    QSignalSpy scale(m.monitor.get(), &ScreenResolutionMonitor::scaleChanged);
    QSignalSpy font(m.monitor.get(), &ScreenResolutionMonitor::fontScaleChanged);
    QSignalSpy image(m.monitor.get(), &ScreenResolutionMonitor::imageScaleChanged);
    QSignalSpy text(m.monitor.get(), &ScreenResolutionMonitor::imageScaleStrChanged);
    LogCapture log;
    m.monitor->screenChanged("broken");
    QVERIFY(log.contains("SCREEN RESOLUTION: Invalid monitor DPI"));
    QCOMPARE(m.monitor->scale(), 1.5);
    QCOMPARE(m.monitor->fontScale(), 0.75);
    QCOMPARE(m.monitor->imageScale(), 1.5);
    QCOMPARE(m.monitor->imageScaleStr(), QStringLiteral("1.5"));
    QCOMPARE(scale.count() + font.count() + image.count() + text.count(), 0);
}

void tst_ScreenResolutionMonitor::zoomSanitised_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("zoom");
    QTest::newRow("1.25") << 1.25 << 1.25;
    QTest::newRow("0 (a text that is no number)") << 0.0 << 1.0;
    QTest::newRow("negative") << -2.0 << 1.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0;
    QTest::newRow("tiny positive") << 0.001 << 0.001;
}

void tst_ScreenResolutionMonitor::zoomSanitised()
{
    QFETCH(double, stored);
    QTEST(ScreenFacts::sanitizedZoom(stored), "zoom");
}

void tst_ScreenResolutionMonitor::storedTextZoomReadsAsNoZoom()
{
    SettingsTestEnv env;
    {
        QSettings prefs(env.dataFile("preferences"), QSettings::IniFormat);
        prefs.setValue("winTextScaleFactor", "abc");
    }
    KorvoClientSettings settings(false);
    QCOMPARE(settings.winTextScaleFactor(), 0.0); // what the settings store answers
    QtScreenFacts facts(&settings);
    QCOMPARE(facts.zoomFactor(), 1.0);

    // The real screen (offscreen here) with that zoom: scale is DPI / 96.
    ScreenResolutionMonitor monitor(&settings);
    if (facts.physicalDpi() < 1)
        QSKIP("the platform's screen reports no physical density");
    QCOMPARE(monitor.scale(), int(facts.logicalDpi()) / 96.0);
}

QTEST_MAIN(tst_ScreenResolutionMonitor)
#include "tst_ScreenResolutionMonitor.moc"
