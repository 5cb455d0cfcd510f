#include "support/SettingsTestEnv.h"

#include "settings/KorvoServiceHosts.h"
#include "settings/KorvoSettings.h"
#include "settings/RegionMgr.h"

#include <QtTest>

class tst_RegionMgr : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { releaseSettingsStore(); }
    void regionTable_data();
    void regionTable();
    void choiceIsStoredUncheckedWithoutSync();
    void findByIdentifier();
};

void tst_RegionMgr::regionTable_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("alpha") << 0 << 3 << "United States (Oregon)" << QStringList();
    QTest::newRow("beta") << 1 << 4 << "United States (N. Virginia)" << QStringList{"Europe (Germany)"};
    QTest::newRow("gamma") << 2 << 1 << "United States (N. Virginia)" << QStringList();
    QTest::newRow("production") << 3 << 10 << "United States (N. Virginia)" << QStringList();
    QTest::newRow("unknown takes production") << 9 << 10 << "United States (N. Virginia)" << QStringList();
}

void tst_RegionMgr::regionTable()
{
    QFETCH(int, environment);
    QFETCH(int, count);
    QFETCH(QString, defaultName);
    QFETCH(QStringList, disabled);
    SettingsTestEnv env;
    KorvoStartValues::setEnvironment(environment);
    RegionMgr regions;
    const QVariantList all = regions.allRegions();
    QCOMPARE(all.size(), count);
    QCOMPARE(all.first().toMap().value(RegionMgr::kDisplayName).toString(), defaultName);
    QStringList names;
    QStringList disabledNames;
    for (const QVariant &entry : all) {
        const QVariantMap region = entry.toMap();
        names << region.value(RegionMgr::kDisplayName).toString();
        QVERIFY(!region.value(RegionMgr::kEndpoint).toString().isEmpty());
        QVERIFY(!region.value(RegionMgr::kIdentifier).toString().isEmpty());
        if (region.contains(RegionMgr::kDisabled)) {
            QCOMPARE(region.value(RegionMgr::kDisabled).toString(), QStringLiteral("true"));
            disabledNames << region.value(RegionMgr::kDisplayName).toString();
        }
    }
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), count);
    QCOMPARE(disabledNames, disabled);

    const QVariantMap fallback = regions.defaultRegion();
    QCOMPARE(fallback.value(RegionMgr::kDisplayName).toString(), defaultName);
    QVERIFY(!fallback.contains(RegionMgr::kDisabled));
    // The default region is the hosted edition's default server.
    if (environment >= 0 && environment <= 3)
        QCOMPARE(fallback.value(RegionMgr::kEndpoint).toString(), KorvoServiceHosts::proApiHost(environment));
}

void tst_RegionMgr::choiceIsStoredUncheckedWithoutSync()
{
    SettingsTestEnv env;
    KorvoSettings *store = createSettingsStore();
    RegionMgr regions;
    QVERIFY(regions.getSelectedRegionDisplayName().isEmpty());
    regions.selectRegionDisplayName(QStringLiteral("Atlantis (Central)"));
    QCOMPARE(regions.getSelectedRegionDisplayName(), QStringLiteral("Atlantis (Central)"));
    QVERIFY(!SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("regionDisplayName")).isValid());
    store->sync();
    QCOMPARE(SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("regionDisplayName")).toString(),
             QStringLiteral("Atlantis (Central)"));
    releaseSettingsStore();
    QVERIFY(regions.getSelectedRegionDisplayName().isEmpty()); // no store, no choice
    regions.selectRegionDisplayName(QStringLiteral("ignored"));
}

void tst_RegionMgr::findByIdentifier()
{
    SettingsTestEnv env;
    KorvoStartValues::setEnvironment(KorvoStartValues::Production);
    createSettingsStore();
    RegionMgr regions;
    const QVariantMap london = regions.allRegions().last().toMap();
    const auto found = regions.findRegionByIdentifier(london.value(RegionMgr::kIdentifier).toString());
    QVERIFY(found.has_value());
    QCOMPARE(found->value(RegionMgr::kDisplayName).toString(), QStringLiteral("Europe (London)"));
    QVERIFY(!regions.findRegionByIdentifier(QStringLiteral("xx-nowhere-1")).has_value());
    QVERIFY(!regions.findRegionByIdentifier(QString()).has_value());
    regions.selectRegion(found->value(RegionMgr::kDisplayName).toString());
    QCOMPARE(regions.getSelectedRegionDisplayName(), QStringLiteral("Europe (London)"));
}

QTEST_GUILESS_MAIN(tst_RegionMgr)
#include "tst_RegionMgr.moc"
