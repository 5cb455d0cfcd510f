#include "transport/UvoV4SignerRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace KorvoCore;

class tst_UvoV4SignerRequest : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void dateAndScope();

private:
    static UvoCloudHosts testHosts()
    {
        UvoCloudHosts hosts;
        hosts.dataStreamTemplate = QStringLiteral("stream.%1.cloud.test");
        hosts.cloudDomain = QStringLiteral(".cloud.test");
        hosts.objectStoreHost = QStringLiteral("objects.cloud.test");
        hosts.objectStoreFipsHost = QStringLiteral("objects-fips.cloud.test");
        return hosts;
    }
};

void tst_UvoV4SignerRequest::knownAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("credentials");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("fips");
    QTest::addColumn<QString>("method");

    const QStringList full{"AKIDTEST1", "secret/key+1", "session-token-abc"};
    const QStringList noToken{"AKIDTEST2", "other-secret", ""};
    QTest::newRow("data stream") << "stream" << full << "{\"Records\":[]}" << "eu-west-1" << false << "POST";
    QTest::newRow("data stream, empty token still sent") << "stream" << noToken << "{}" << "us-east-2" << false << "POST";
    QTest::newRow("translation") << "translate" << full << "{\"Text\":\"hallo\"}" << "eu-central-1" << false << "POST";
    QTest::newRow("translation, FIPS, no token") << "translate" << noToken << "{}" << "us-gov-west-1" << true << "POST";
    QTest::newRow("object GET, empty body, FIPS") << "object" << full << "" << "us-gov-east-1" << true << "GET";
    QTest::newRow("object PUT") << "object" << noToken << "key bytes" << "ap-south-1" << false << "PUT";
    QTest::newRow("non-ASCII body and secret") << "translate" << QStringList{"AK", "gehéim", "t"}
                                               << "{\"Text\":\"grüße ✓\"}" << "eu-north-1" << false << "POST";
}

void tst_UvoV4SignerRequest::knownAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, credentials);
    QFETCH(QString, body);
    QFETCH(QString, region);
    QFETCH(bool, fips);
    QFETCH(QString, method);

    const QDateTime at(QDate(2025, 11, 30), QTime(23, 59, 58), Qt::UTC);
    UvoV4SignerRequest signer;
    signer.setHosts(testHosts());
    signer.setClock([at] { return at; });
    UvoV4SignerRequest::Headers headers;
    if (kind == "stream")
        headers = signer.signDataStreamRequest(credentials, body.toUtf8(), region);
    else if (kind == "translate")
        headers = signer.signTranslationRequest(credentials, body.toUtf8(), region, fips);
    else
        headers = signer.signObjectStorageRequest(credentials, body.toUtf8(), region, fips,
                                                  QStringLiteral("reg-keys"), QStringLiteral("dir/obj 1.bin"), method);

    const UvoCloudHosts hosts = testHosts();
    const QJsonObject testCase{
        {"kind", kind}, {"credentials", QJsonArray::fromStringList(credentials)}, {"body", body},
        {"region", region}, {"fips", fips}, {"bucket", "reg-keys"}, {"key", "dir/obj 1.bin"}, {"method", method},
        {"time", "20251130T235958Z"},
        {"hosts", QJsonObject{{"stream", QString(hosts.dataStreamTemplate).replace("%1", "{region}")},
                              {"domain", hosts.cloudDomain},
                              {"object", hosts.objectStoreHost},
                              {"objectFips", hosts.objectStoreFipsHost}}}};
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(UVO_SIGN_SCRIPT)});
    QVERIFY(python.waitForStarted());
    python.write(QJsonDocument(QJsonArray{testCase}).toJson());
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(10000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonObject expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array().first().toObject();

    QVariantMap expectedHeaders = expected.value("headers").toObject().toVariantMap();
    QCOMPARE(headers.keys(), expectedHeaders.keys());
    for (auto it = expectedHeaders.begin(); it != expectedHeaders.end(); ++it)
        QCOMPARE(headers.value(it.key()), it.value().toString());
    QCOMPARE(signer.host(), expected.value("host").toString());
    if (kind != "stream")
        QCOMPARE(signer.requestUrl().toString(QUrl::FullyEncoded),
                 QUrl(expected.value("url").toString()).toString(QUrl::FullyEncoded));
    if (fips)
        QVERIFY(signer.host().contains("fips"));
}

void tst_UvoV4SignerRequest::dateAndScope()
{
    UvoV4SignerRequest signer;
    signer.setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC); });
    const auto headers = signer.signDataStreamRequest({"AK", "S", ""}, QByteArray(), QStringLiteral("r"));
    QCOMPARE(headers.value("X-Qrv-Date"), QStringLiteral("20240102T030405Z"));
    QVERIFY(headers.value("Authorization")
                .startsWith("UVO4-HMAC-SHA256 Credential=AK/20240102/r/ulvaran/uvo4_request, SignedHeaders="));
    QCOMPARE(signer.payloadHash(), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

QTEST_GUILESS_MAIN(tst_UvoV4SignerRequest)
#include "tst_UvoV4SignerRequest.moc"
