#include "crypto/RandomIndex.h"

#include <QtTest>

#include <vector>

class tst_RandomIndex : public QObject
{
    Q_OBJECT

private slots:
    void staysInRange_data();
    void staysInRange();
    void reachesEveryIndex();
};

void tst_RandomIndex::staysInRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("onlyAnswer");
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("two") << 2 << -1;
    QTest::newRow("three (not a power of two)") << 3 << -1;
    QTest::newRow("large") << 1000003 << -1;
}

void tst_RandomIndex::staysInRange()
{
    QFETCH(int, count);
    QFETCH(int, onlyAnswer);
    for (int i = 0; i < 2000; ++i) {
        const int index = randomIndex(count);
        if (onlyAnswer >= 0)
            QCOMPARE(index, onlyAnswer);
        else
            QVERIFY2(index >= 0 && index < count, qPrintable(QString::number(index)));
    }
}

// Over 6000 draws among 6, each index turns up; a source stuck on one value
// or a bound off by one would leave one out (chance of a false failure: about
// 6 * (5/6)^6000).
void tst_RandomIndex::reachesEveryIndex()
{
    std::vector<int> seen(6, 0);
    for (int i = 0; i < 6000; ++i)
        ++seen.at(size_t(randomIndex(6)));
    for (size_t i = 0; i < seen.size(); ++i)
        QVERIFY2(seen[i] > 500, qPrintable(QStringLiteral("index %1 drawn %2 times").arg(i).arg(seen[i])));
}

QTEST_GUILESS_MAIN(tst_RandomIndex)
#include "tst_RandomIndex.moc"
