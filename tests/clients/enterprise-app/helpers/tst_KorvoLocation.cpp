#include "KorvoLocation.h"
#include "LocationSender.h"
#include "MessageBoxUi.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QGeoCoordinate>
#include <QNmeaPositionInfoSource>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A position source whose state the test sets, counting update requests.
class ScriptedSource : public QGeoPositionInfoSource
{
public:
    explicit ScriptedSource(QObject *parent)
        : QGeoPositionInfoSource(parent)
    {
    }

    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return methods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return state; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int timeout) override
    {
        ++requests;
        lastTimeout = timeout;
    }
    // Like Qt's sources, the error stays the source's state.
    void fail(Error error)
    {
        state = error;
        emit errorOccurred(error);
    }

    PositioningMethods methods = AllPositioningMethods;
    Error state = NoError;
    int requests = 0;
    int lastTimeout = -1;
};

struct Box
{
    QString text;
    QString title;
    QStringList buttons;
    bool forced;
    QJsonObject json;
};

class FakeMessageBoxUi : public MessageBoxUi
{
public:
    void showMessageBox(const QString &text, const QString &title, const QStringList &buttons, bool forced,
                        const QJsonObject &json) override
    {
        boxes.append({text, title, buttons, forced, json});
    }
    QList<Box> boxes;
};

struct Sent
{
    QString vgroupId;
    QString msgId; // empty for a new location
    double latitude;
    double longitude;
    qint64 expiration;
    bool edit;
};

class FakeLocationSender : public LocationSender
{
public:
    QString activeConvoVGroupId() const override { return openConvo; }
    void sendLocation(const QString &vgroupId, double latitude, double longitude, qint64 expiration) override
    {
        sent.append({vgroupId, QString(), latitude, longitude, expiration, false});
    }
    void sendEditLocation(const QString &vgroupId, const QString &msgId, double latitude, double longitude,
                          qint64 expiration) override
    {
        sent.append({vgroupId, msgId, latitude, longitude, expiration, true});
    }
    QString openConvo = QStringLiteral("vg-1");
    QList<Sent> sent;
};

} // namespace

// The main window as the location helper sees it, with typed arguments.
class FakeWindow : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void showMapPreview(double latitude, double longitude, const QString &expirationTime,
                                    const QString &editTime, bool ownPosition, const QString &msgId)
    {
        calls.append(QVariantList{latitude, longitude, expirationTime, editTime, ownPosition, msgId});
    }
    QList<QVariantList> calls;
};

class tst_KorvoLocation : public QObject
{
    Q_OBJECT

private slots:
    void nmeaFixReachesMapPreview();
    void untypedQmlFunctionGetsThePosition();
    void invalidCoordinateShowsNothing_data();
    void invalidCoordinateShowsNothing();
    void oneRequestAtATime();
    void errorBoxes_data();
    void errorBoxes();
    void sourceStateStopsTheRequest_data();
    void sourceStateStopsTheRequest();
    void noPositionSource();
    void sharesCarryExpirations();
    void noOpenConversationSendsNothing();
    void exposedToQml();

private:
    KorvoLocation::PositionSourceFactory scripted(ScriptedSource **made)
    {
        return [made](QObject *parent) {
            *made = new ScriptedSource(parent);
            return *made;
        };
    }
};

// The fixture's first fix is 48°07.038' N, 11°31.000' E.
void tst_KorvoLocation::nmeaFixReachesMapPreview()
{
    KorvoLocation location;
    FakeWindow window;
    location.setWindow(&window);
    location.setPositionSourceFactory([](QObject *parent) {
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        auto *file = new QFile(QStringLiteral(KORVO_LOCATION_FIXTURES "/fix.nmea"), source);
        if (!file->open(QIODevice::ReadOnly))
            return static_cast<QGeoPositionInfoSource *>(nullptr);
        source->setDevice(file);
        // Qt's NMEA source reports an unknown-source error until it first
        // runs; a system source starts without one. Starting it consumes the
        // first sentence, so the fixture repeats the fix.
        source->startUpdates();
        source->stopUpdates();
        return static_cast<QGeoPositionInfoSource *>(source);
    });
    location.slotGetLocation();
    QTRY_COMPARE(window.calls.size(), 1);
    const QVariantList call = window.calls.at(0);
    QVERIFY(qAbs(call.at(0).toDouble() - (48.0 + 7.038 / 60.0)) < 1e-9);
    QVERIFY(qAbs(call.at(1).toDouble() - (11.0 + 31.0 / 60.0)) < 1e-9);
    QCOMPARE(call.mid(2), (QVariantList{QString(), QString(), true, QString()}));
    QVERIFY(!location.requestPending());
}

void tst_KorvoLocation::untypedQmlFunctionGetsThePosition()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject {\n property var got: []\n"
                      " function showMapPreview(lat, lon, expires, edited, own, id) {"
                      " got = [lat, lon, expires, edited, own, id] }\n}",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    QVERIFY2(window, qPrintable(component.errorString()));
    KorvoLocation location;
    location.setWindow(window.get());
    location.slotPositionUpdated(QGeoPositionInfo(QGeoCoordinate(-33.5, 151.25), QDateTime::currentDateTimeUtc()));
    QCOMPARE(window->property("got").toList(), (QVariantList{-33.5, 151.25, QString(), QString(), true, QString()}));
}

void tst_KorvoLocation::invalidCoordinateShowsNothing_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<QGeoPositionInfo>("info");
    QTest::newRow("no fix at all") << QGeoPositionInfo();
    QTest::newRow("NaN coordinates")
        << QGeoPositionInfo(QGeoCoordinate(nan, nan), QDateTime::currentDateTimeUtc());
    QTest::newRow("latitude out of range")
        << QGeoPositionInfo(QGeoCoordinate(95.0, 10.0), QDateTime::currentDateTimeUtc());
}

void tst_KorvoLocation::invalidCoordinateShowsNothing()
{
    QFETCH(QGeoPositionInfo, info);
    ScriptedSource *source = nullptr;
    KorvoLocation location;
    FakeWindow window;
    FakeMessageBoxUi boxes;
    location.setWindow(&window);
    location.setMessageBoxUi(&boxes);
    location.setPositionSourceFactory(scripted(&source));
    location.slotGetLocation();
    LogCapture log;
    emit source->positionUpdated(info);
    QVERIFY(window.calls.isEmpty());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!location.requestPending());
    QCOMPARE(log.lines(QtDebugMsg).size(), 1);
    location.slotGetLocation();
    QCOMPARE(source->requests, 2);
}

// A timeout ends the request quietly and frees the next one.
void tst_KorvoLocation::oneRequestAtATime()
{
    ScriptedSource *source = nullptr;
    KorvoLocation location;
    FakeMessageBoxUi boxes;
    location.setMessageBoxUi(&boxes);
    location.setPositionSourceFactory(scripted(&source));
    location.slotGetLocation();
    location.slotGetLocation();
    QCOMPARE(source->requests, 1);
    QCOMPARE(source->lastTimeout, 0);
    source->fail(QGeoPositionInfoSource::UpdateTimeoutError);
    QVERIFY(!location.requestPending());
    QVERIFY(boxes.boxes.isEmpty());
    // The source still says it timed out; the next request goes out anyway.
    location.slotGetLocation();
    QCOMPARE(source->requests, 2);
    QVERIFY(location.requestPending());
    QCOMPARE(location.findChildren<ScriptedSource *>().size(), 1);
}

void tst_KorvoLocation::errorBoxes_data()
{
    QTest::addColumn<QGeoPositionInfoSource::Error>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("access") << QGeoPositionInfoSource::AccessError
        << "You do not have access to location services. It is required that your system either have Wi-Fi "
           "and/or a GPS device connected and active, and location services must be enabled. Please check your "
           "location settings at:\n\nSettings -> Privacy -> Location";
    QTest::newRow("closed") << QGeoPositionInfoSource::ClosedError
        << "The positioning backend closed the connection, which happens for example in case the user is "
           "switching location services to off. As soon as the location service is re-enabled regular updates "
           "will resume.";
    QTest::newRow("unknown source") << QGeoPositionInfoSource::UnknownSourceError
        << "An unidentified error occurred with position source.";
    QTest::newRow("no error") << QGeoPositionInfoSource::NoError << "";
    QTest::newRow("timeout") << QGeoPositionInfoSource::UpdateTimeoutError << "";
}

void tst_KorvoLocation::errorBoxes()
{
    QFETCH(QGeoPositionInfoSource::Error, error);
    QFETCH(QString, text);
    ScriptedSource *source = nullptr;
    KorvoLocation location;
    FakeMessageBoxUi boxes;
    location.setMessageBoxUi(&boxes);
    location.setPositionSourceFactory(scripted(&source));
    location.slotGetLocation();
    source->fail(error);
    QVERIFY(!location.requestPending());
    if (text.isEmpty()) {
        QVERIFY(boxes.boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    const Box box = boxes.boxes.at(0);
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, QStringLiteral("SHARE CURRENT LOCATION ERROR"));
    QVERIFY(box.buttons.isEmpty());
    QVERIFY(!box.forced);
    QVERIFY(box.json.isEmpty());
}

void tst_KorvoLocation::sourceStateStopsTheRequest_data()
{
    QTest::addColumn<QGeoPositionInfoSource::Error>("state");
    QTest::addColumn<bool>("hasMethods");
    QTest::addColumn<int>("boxCount");
    QTest::addColumn<int>("requests");
    QTest::newRow("source closed") << QGeoPositionInfoSource::ClosedError << true << 1 << 0;
    QTest::newRow("source denied access") << QGeoPositionInfoSource::AccessError << true << 1 << 0;
    QTest::newRow("source timed out before") << QGeoPositionInfoSource::UpdateTimeoutError << true << 0 << 1;
    QTest::newRow("no positioning method") << QGeoPositionInfoSource::NoError << false << 1 << 0;
}

void tst_KorvoLocation::sourceStateStopsTheRequest()
{
    QFETCH(QGeoPositionInfoSource::Error, state);
    QFETCH(bool, hasMethods);
    QFETCH(int, boxCount);
    QFETCH(int, requests);
    FakeMessageBoxUi boxes;
    KorvoLocation location;
    location.setMessageBoxUi(&boxes);
    location.setPositionSourceFactory([&](QObject *parent) {
        auto *source = new ScriptedSource(parent);
        source->state = state;
        if (!hasMethods)
            source->methods = QGeoPositionInfoSource::NoPositioningMethods;
        return source;
    });
    location.slotGetLocation();
    QCOMPARE(boxes.boxes.size(), boxCount);
    QCOMPARE(location.requestPending(), requests == 1);
    auto *source = location.findChild<ScriptedSource *>();
    QVERIFY(source);
    QCOMPARE(source->requests, requests);
    if (!hasMethods)
        QVERIFY(boxes.boxes.at(0).text.startsWith(QStringLiteral("You do not have access")));
}

void tst_KorvoLocation::noPositionSource()
{
    FakeMessageBoxUi boxes;
    KorvoLocation location;
    location.setMessageBoxUi(&boxes);
    location.setPositionSourceFactory([](QObject *) { return nullptr; });
    LogCapture log;
    location.slotGetLocation();
    QCOMPARE(log.lines(QtCriticalMsg),
             QStringList{QStringLiteral("GET LOCATION: Failed to retrieve default position source.")});
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!location.requestPending());
}

void tst_KorvoLocation::sharesCarryExpirations()
{
    const qint64 appTime = 1'700'000'000;
    FakeLocationSender sender;
    KorvoLocation location;
    location.setSender(&sender);
    location.setClock([&] { return appTime; });
    LogCapture log;
    location.slotShareLocation(1.5, 2.5);
    location.slotStartLocationShare(QStringLiteral("ignored"), 1.5, 2.5, 3600);
    location.slotUpdateLocationShare(QStringLiteral("m-1"), 1.75, 2.75, 0);
    location.slotUpdateLocationShare(QStringLiteral("m-1"), 1.75, 2.75, 600);

    QCOMPARE(sender.sent.size(), 4);
    const QList<qint64> expirations{0, appTime + 3600, appTime + 3600, 600};
    const QList<bool> edits{false, false, true, true};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sender.sent.at(i).vgroupId, QStringLiteral("vg-1"));
        QCOMPARE(sender.sent.at(i).expiration, expirations.at(i));
        QCOMPARE(sender.sent.at(i).edit, edits.at(i));
    }
    QCOMPARE(sender.sent.at(1).msgId, QString());
    QCOMPARE(sender.sent.at(2).msgId, QStringLiteral("m-1"));
    QCOMPARE(sender.sent.at(2).latitude, 1.75);
    QCOMPARE(sender.sent.at(2).longitude, 2.75);
    QVERIFY(log.contains(QStringLiteral("SLOT START LIVE LOCATION (3600 secs): ")));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("1.5")) && !line.contains(QStringLiteral("2.75")), qPrintable(line));

    // Without an application clock the time counts as -1.
    location.setClock([] { return qint64(-1); });
    location.slotStartLocationShare(QString(), 0, 0, 3600);
    QCOMPARE(sender.sent.last().expiration, qint64(3599));
}

void tst_KorvoLocation::noOpenConversationSendsNothing()
{
    FakeLocationSender sender;
    sender.openConvo.clear();
    KorvoLocation location;
    location.setSender(&sender);
    location.setClock([] { return qint64(100); });
    location.slotShareLocation(1, 2);
    location.slotStartLocationShare(QString(), 1, 2, 60);
    location.slotUpdateLocationShare(QStringLiteral("m"), 1, 2, 0);
    QVERIFY(sender.sent.isEmpty());
    // The share's expiration is still kept for later edits.
    QCOMPARE(location.liveShareExpiration(), qint64(160));

    KorvoLocation unwired;
    unwired.slotShareLocation(1, 2);
}

void tst_KorvoLocation::exposedToQml()
{
    QQmlEngine engine;
    KorvoLocation location;
    location.exposeToQml(engine.rootContext());
    QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("korvoLocation")).value<QObject *>(),
             &location);
}

QTEST_MAIN(tst_KorvoLocation)
#include "tst_KorvoLocation.moc"
