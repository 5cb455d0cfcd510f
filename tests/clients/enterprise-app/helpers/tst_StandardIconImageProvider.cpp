#include "StandardIconImageProvider.h"

#include <QTemporaryDir>
#include <QTest>

// Icons drawn into a temporary folder: "dot" (with alpha, 4x4, a
// half-transparent edge pixel), its @2x (8x8), "flat" without alpha.
class tst_StandardIconImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recolourKeepsAlpha();
    void noChangeKeepsColours();
    void ratio_data();
    void ratio();
    void noAlphaChannelIsNotRecoloured();
    void emptyNameAndMissingIcon();
    void idWithoutColour();

private:
    QImage request(const QString &id);

    QTemporaryDir m_dir;
    QString m_folder;
};

void tst_StandardIconImageProvider::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.path() + QLatin1Char('/');
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(QColor(10, 20, 30, 255));
    dot.setPixelColor(0, 1, QColor(200, 100, 50, 128));
    dot.setPixelColor(3, 3, QColor(0, 0, 0, 0));
    QVERIFY(dot.save(m_folder + QStringLiteral("dot.png")));
    QImage dot2(8, 8, QImage::Format_ARGB32);
    dot2.fill(QColor(10, 20, 30, 255));
    QVERIFY(dot2.save(m_folder + QStringLiteral("dot@2x.png")));
    QImage flat(4, 4, QImage::Format_RGB32);
    flat.fill(QColor(10, 20, 30));
    QVERIFY(flat.save(m_folder + QStringLiteral("flat.png")));
}

QImage tst_StandardIconImageProvider::request(const QString &id)
{
    StandardIconImageProvider provider(m_folder);
    return provider.requestImage(id, nullptr, QSize());
}

void tst_StandardIconImageProvider::recolourKeepsAlpha()
{
    const QImage image = request(QStringLiteral("dot:#ff0000"));
    QCOMPARE(image.size(), QSize(4, 4));
    QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0, 255));
    // The edge pixel takes the colour exactly and keeps its alpha of 128.
    QCOMPARE(image.pixelColor(0, 1), QColor(255, 0, 0, 128));
    QCOMPARE(image.pixelColor(3, 3).alpha(), 0);
    QCOMPARE(request(QStringLiteral("dot:red")).pixelColor(0, 1), QColor(255, 0, 0, 128));
}

void tst_StandardIconImageProvider::noChangeKeepsColours()
{
    const QImage image = request(QStringLiteral("dot:nochange"));
    QCOMPARE(image.pixelColor(0, 1), QColor(200, 100, 50, 128));
    QCOMPARE(image.pixelColor(1, 1), QColor(10, 20, 30, 255));
}

void tst_StandardIconImageProvider::ratio_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("logsMissing");

    QTest::newRow("@2x exists") << "dot:red:2" << 8 << false;
    QTest::newRow("@3x missing falls back") << "dot:red:3" << 4 << true;
    QTest::newRow("ratio 1") << "dot:red:1" << 4 << false;
    QTest::newRow("ratio 1.5") << "dot:red:1.5" << 4 << false;
    QTest::newRow("empty ratio") << "dot:red:" << 4 << false;
}

void tst_StandardIconImageProvider::ratio()
{
    QFETCH(QString, id);
    QFETCH(int, side);
    QFETCH(bool, logsMissing);

    if (logsMissing) {
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("Cannot find high res image for dot from ") + m_folder
                       + QStringLiteral("dot@3x.png")));
    }
    const QImage image = request(id);
    QCOMPARE(image.width(), side);
    QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0));
}

void tst_StandardIconImageProvider::noAlphaChannelIsNotRecoloured()
{
    const QImage image = request(QStringLiteral("flat:red"));
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixelColor(1, 1), QColor(10, 20, 30));
}

void tst_StandardIconImageProvider::emptyNameAndMissingIcon()
{
    QVERIFY(request(QStringLiteral(":red")).isNull());
    QVERIFY(request(QString()).isNull());
    QVERIFY(request(QStringLiteral("absent:red")).isNull());
}

void tst_StandardIconImageProvider::idWithoutColour()
{
    const QImage image = request(QStringLiteral("dot"));
    QCOMPARE(image.pixelColor(0, 1), QColor(200, 100, 50, 128));
}

QTEST_MAIN(tst_StandardIconImageProvider)
#include "tst_StandardIconImageProvider.moc"
