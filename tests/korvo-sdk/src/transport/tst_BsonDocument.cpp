#include "transport/BsonDocument.h"

#include <QProcess>
#include <QtTest>

using namespace KorvoCore;

// Documents come from an independent encoder (python3-bson), damaged ones
// from the same script.
class tst_BsonDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void refusesDamagedBytes_data();
    void refusesDamagedBytes();
    void valuesOutliveTheDocument();

private:
    QHash<QString, QByteArray> m_fixtures;
};

void tst_BsonDocument::initTestCase()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BSON_FIXTURE_SCRIPT)});
    QVERIFY(python.waitForFinished(20000));
    QCOMPARE(python.exitCode(), 0);
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            m_fixtures.insert(QString::fromLatin1(parts[0]), QByteArray::fromHex(parts[1]));
    }
    QVERIFY(m_fixtures.contains(QStringLiteral("scalars")));
}

void tst_BsonDocument::decodes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("scalars") << "scalars"
                             << QVariantMap{{"t", 1}, {"f", 0}, {"i", 7}, {"l", qlonglong(7)},
                                            {"d", 1.5}, {"s", QStringLiteral("x")}};
    QTest::newRow("array of arrays is flattened") << "nested_arrays"
                                                  << QVariantMap{{"a", QVariantList{1, 2, 3}}};
    QTest::newRow("document in an array") << "array_of_one_document"
                                          << QVariantMap{{"a", QVariantList{QVariantMap{{"k", "v"}}}}};
    QTest::newRow("only skipped types") << "skipped_types_only" << QVariantMap();
    QTest::newRow("empty document") << "empty" << QVariantMap();
    QTest::newRow("binary and nested maps")
        << "binary_and_nested"
        << QVariantMap{{"b", QByteArray("\x00\x01\xff", 3)},
                       {"m", QVariantMap{{"n", QVariantMap{{"s", QStringLiteral("Grüße")}}}}}};
    QTest::newRow("later duplicate wins") << "duplicate_keys" << QVariantMap{{"k", 2}};
}

void tst_BsonDocument::decodes()
{
    QFETCH(QString, fixture);
    QFETCH(QVariantMap, expected);
    QVERIFY(m_fixtures.contains(fixture));
    BsonDocument document;
    document.decode(m_fixtures.value(fixture));
    QVERIFY(document.isValid());
    QCOMPARE(document.values, expected);
    // Types are part of the contract: booleans are ints, 64-bit stays 64-bit.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(document.values.value(it.key()).metaType(), it.value().metaType());
}

void tst_BsonDocument::refusesDamagedBytes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("unknown type in the middle") << "bad_type_mid";
    QTest::newRow("string running past the end") << "string_past_end";
    QTest::newRow("no bytes") << "";
}

void tst_BsonDocument::refusesDamagedBytes()
{
    QFETCH(QString, fixture);
    QVERIFY(fixture.isEmpty() || m_fixtures.contains(fixture));
    BsonDocument document;
    document.decode(m_fixtures.value(fixture));
    QVERIFY(!document.isValid());
    QVERIFY(document.values.isEmpty());
}

void tst_BsonDocument::valuesOutliveTheDocument()
{
    QVariantMap kept;
    {
        BsonDocument document;
        document.decode(m_fixtures.value(QStringLiteral("binary_and_nested")));
        QVERIFY(document.toJson().contains(QStringLiteral("\"m\"")));
        kept = document.values;
        // A second decode replaces everything.
        document.decode(m_fixtures.value(QStringLiteral("truncated")));
        QVERIFY(!document.isValid());
    }
    QCOMPARE(kept.value(QStringLiteral("b")).toByteArray(), QByteArray("\x00\x01\xff", 3));
}

QTEST_GUILESS_MAIN(tst_BsonDocument)
#include "tst_BsonDocument.moc"
