#include "ImageCacheClock.h"
#include "KorvoImageProvider.h"
#include "KorvoImageProviderQMLBridge.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class FakeClock : public ImageCacheClock
{
public:
    qint64 nowSeconds() const override { return now; }
    qint64 now = 1'700'000'000;
};

QImage filled(const QColor &colour, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

class tst_KorvoImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queryIsIgnoredAndRefreshesAge();
    void missWithDefaultMakesNoEntry();
    void missWithoutDefaultMakesNoEntry();
    void prune_data();
    void prune();
    void clearRestoresDefault();
    void fileIdsAndAddFromFile();
    void bridge();
    void producerAfterMissReachesQml();

private:
    QTemporaryDir m_dir;
    QString m_defaultPath;
};

void tst_KorvoImageProvider::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_defaultPath = m_dir.filePath(QStringLiteral("default.png"));
    QVERIFY(filled(Qt::blue).save(m_defaultPath));
}

void tst_KorvoImageProvider::queryIsIgnoredAndRefreshesAge()
{
    FakeClock clock;
    KorvoImageProvider provider(&clock);
    provider.addImage(QStringLiteral("abc"), filled(Qt::red));
    clock.now += 299;
    const QImage served = provider.requestImage(QStringLiteral("abc?v=2"), nullptr, QSize());
    QCOMPARE(served.pixelColor(0, 0), QColor(Qt::red));
    QVERIFY(!provider.hasImage(QStringLiteral("abc?v=2")));
    clock.now += 299; // 598 s after the store, 299 after the request
    QCOMPARE(provider.pruneImages(), 0);
    QVERIFY(provider.hasImage(QStringLiteral("abc")));
}

void tst_KorvoImageProvider::missWithDefaultMakesNoEntry()
{
    KorvoImageProvider provider;
    provider.setDefaultImage(QStringLiteral("qrc:/nothing/there.png"));
    provider.setDefaultImage(m_defaultPath);
    const QImage served = provider.requestImage(QStringLiteral("favicon-1"), nullptr, QSize());
    QCOMPARE(served.pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(!provider.hasImage(QStringLiteral("favicon-1")));
    QCOMPARE(provider.cachedImage(QStringLiteral("other")).pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(!provider.hasImage(QStringLiteral("other")));
}

void tst_KorvoImageProvider::missWithoutDefaultMakesNoEntry()
{
    KorvoImageProvider provider;
    QVERIFY(provider.requestImage(QStringLiteral("user-1"), nullptr, QSize()).isNull());
    QVERIFY(!provider.hasImage(QStringLiteral("user-1")));
    QVERIFY(provider.cachedImage(QStringLiteral("user-1")).isNull());
    QVERIFY(!provider.hasImage(QStringLiteral("_default")));
    KorvoImageProviderQMLBridge bridge(&provider);
    QVERIFY(bridge.getImage(QStringLiteral("user-1")).isNull());
    QVERIFY(!provider.hasImage(QStringLiteral("user-1")));
}

void tst_KorvoImageProvider::prune_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<int>("removed");

    QTest::newRow("300 s stays") << qint64(300) << 0;
    QTest::newRow("301 s goes") << qint64(301) << 1;
}

void tst_KorvoImageProvider::prune()
{
    QFETCH(qint64, age);
    QFETCH(int, removed);

    FakeClock clock;
    KorvoImageProvider provider(&clock);
    provider.setDefaultImage(m_defaultPath);
    QCOMPARE(provider.pruneImages(), 0); // only the default
    provider.addImage(QStringLiteral("a"), filled(Qt::red));
    clock.now += age;
    QCOMPARE(provider.pruneImages(), removed);
    QCOMPARE(provider.hasImage(QStringLiteral("a")), removed == 0);
    QVERIFY(provider.hasImage(QStringLiteral("_default")));
}

void tst_KorvoImageProvider::clearRestoresDefault()
{
    KorvoImageProvider provider;
    QVERIFY(!provider.clearImages());
    provider.setDefaultImage(m_defaultPath);
    provider.addImage(QStringLiteral("a"), filled(Qt::red));
    provider.addImage(QStringLiteral("b"), filled(Qt::green));
    QVERIFY(provider.clearImages());
    QVERIFY(!provider.hasImage(QStringLiteral("a")));
    QVERIFY(!provider.hasImage(QStringLiteral("b")));
    QCOMPARE(provider.cachedImage(QStringLiteral("a")).pixelColor(0, 0), QColor(Qt::blue));
}

void tst_KorvoImageProvider::fileIdsAndAddFromFile()
{
    KorvoImageProvider provider;
    const QImage fromDisk = provider.requestImage(m_defaultPath + QStringLiteral("?t=1"), nullptr, QSize());
    QCOMPARE(fromDisk.pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(provider.hasImage(m_defaultPath));

    provider.addImage(QStringLiteral("kept"), filled(Qt::red));
    provider.addImageFromFile(QStringLiteral("kept"), m_defaultPath);
    QCOMPARE(provider.cachedImage(QStringLiteral("kept")).pixelColor(0, 0), QColor(Qt::red));
    provider.addImageFromFile(QStringLiteral("broken"), m_dir.filePath(QStringLiteral("none.png")));
    QVERIFY(provider.hasImage(QStringLiteral("broken")));
}

void tst_KorvoImageProvider::bridge()
{
    KorvoImageProvider provider;
    provider.addImage(QStringLiteral("x"), filled(Qt::green));
    KorvoImageProviderQMLBridge bridge(&provider);
    QCOMPARE(bridge.getImage(QStringLiteral("x")).pixelColor(0, 0), QColor(Qt::green));
    KorvoImageProviderQMLBridge empty(nullptr);
    QVERIFY(empty.getImage(QStringLiteral("x")).isNull());
}

void tst_KorvoImageProvider::producerAfterMissReachesQml()
{
    QQmlEngine engine;
    auto *provider = new KorvoImageProvider(); // owned by the engine
    engine.addImageProvider(QStringLiteral("imageserver"), provider);

    const QByteArray qml = R"(
        import QtQuick
        Image { cache: false; source: "image://imageserver/user-7" }
    )";
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> blank(component.create());
    QVERIFY2(blank, qPrintable(component.errorString()));
    QVERIFY(!provider->hasImage(QStringLiteral("user-7")));

    // The producer checks first, as the user list items do, and adds.
    QVERIFY(!provider->hasImage(QStringLiteral("user-7")));
    provider->addImage(QStringLiteral("user-7"), filled(Qt::red, 6));
    std::unique_ptr<QObject> shown(component.create());
    QTRY_COMPARE(shown->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(shown->property("implicitWidth").toReal(), 6.0);
}

QTEST_MAIN(tst_KorvoImageProvider)
#include "tst_KorvoImageProvider.moc"
