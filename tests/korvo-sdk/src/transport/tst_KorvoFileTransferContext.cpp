#include "TransportTestSession.h"

#include "session/KorvoSessionState.h"
#include "support/LogCapture.h"
#include "transport/KorvoFileTransferContext.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

class tst_KorvoFileTransferContext : public QObject
{
    Q_OBJECT

private slots:
    void withoutSessionNothingIsBuilt_data();
    void withoutSessionNothingIsBuilt();
    void unreadableFileGivesNoRequest();
    void unsealableDescriptorGivesNoRequest();
    void requestsReachTheTestNetwork_data();
    void requestsReachTheTestNetwork();

private:
    static std::unique_ptr<KorvoHttpRequest> build(KorvoFileTransferContext &context, const QString &which,
                                                   const QString &argument, const QString &extra);
    QJsonObject post(KorvoHttpRequest *request);
    QJsonObject lastRecord();

    QNetworkAccessManager m_network;
    QString m_origin;
};

std::unique_ptr<KorvoHttpRequest> tst_KorvoFileTransferContext::build(KorvoFileTransferContext &context,
                                                                       const QString &which,
                                                                       const QString &argument,
                                                                       const QString &extra)
{
    KorvoHttpRequest *request = nullptr;
    if (which == "bytes")
        request = context.createHttpMultiPartByteDataUpload(argument.toUtf8(), extra);
    else if (which == "file")
        request = context.createHttpMultiPartFileDataUpload(argument, extra);
    else
        request = context.createHttpMultiPartFileDataDownload(argument, extra);
    return std::unique_ptr<KorvoHttpRequest>(request);
}

void tst_KorvoFileTransferContext::withoutSessionNothingIsBuilt_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("builder");
    QTest::newRow("bytes") << "bytes" << "createHttpMultiPartByteDataUpload";
    QTest::newRow("file") << "file" << "createHttpMultiPartFileDataUpload";
    QTest::newRow("download") << "download" << "createHttpMultiPartFileDataDownload";
}

void tst_KorvoFileTransferContext::withoutSessionNothingIsBuilt()
{
    QFETCH(QString, which);
    QFETCH(QString, builder);
    KorvoFileTransferContext context(nullptr);
    LogCapture log;
    QVERIFY(!build(context, which, "x", "y"));
    QVERIFY(log.contains("KorvoFileTransferContext::" + builder + ": No session available"));
}

void tst_KorvoFileTransferContext::unreadableFileGivesNoRequest()
{
    TransportTestSession session;
    KorvoFileTransferContext context(session.session.get());
    QTemporaryDir dir;
    QVERIFY(!build(context, "file", dir.filePath("missing.bin"), "conv-1"));
}

void tst_KorvoFileTransferContext::unsealableDescriptorGivesNoRequest()
{
    TransportTestSession session;
    KorvoSessionState::clearActiveKeys(); // no session key to seal with
    KorvoFileTransferContext context(session.session.get());
    for (const QString &which : {"bytes", "download"})
        QVERIFY2(!build(context, which, "x", "y"), qPrintable(which));
}

QJsonObject tst_KorvoFileTransferContext::post(KorvoHttpRequest *request)
{
    QNetworkRequest target(request->url);
    QNetworkReply *reply = nullptr;
    if (request->kind == KorvoHttpRequest::PostForm) {
        reply = m_network.post(target, request);
    } else {
        target.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network.post(target, request->body);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    QJsonObject answer{{"status", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
                       {"body", QString::fromLatin1(reply->readAll())}};
    reply->deleteLater();
    return answer;
}

QJsonObject tst_KorvoFileTransferContext::lastRecord()
{
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(m_origin + "/testnet/filetransfer/last")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const QJsonObject record = QJsonDocument::fromJson(reply->readAll()).object().value("last").toObject();
    reply->deleteLater();
    return record;
}

void tst_KorvoFileTransferContext::requestsReachTheTestNetwork_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QJsonObject>("fields"); // the descriptor beside the header
    QTest::newRow("bytes to a conversation") << "bytes" << "attachment bytes" << "conv-7"
                                             << QJsonObject{{"vGroupId", "conv-7"}};
    QTest::newRow("bytes, no conversation") << "bytes" << "more" << "" << QJsonObject{};
    QTest::newRow("a file") << "file" << "" << "conv-8" << QJsonObject{{"vGroupId", "conv-8"}};
    QTest::newRow("download with domain") << "download" << "file-1" << "corp.test"
                                          << QJsonObject{{"fileId", "file-1"}, {"domain", "corp.test"}};
    QTest::newRow("download, no domain") << "download" << "file-2" << "" << QJsonObject{{"fileId", "file-2"}};
}

void tst_KorvoFileTransferContext::requestsReachTheTestNetwork()
{
    QFETCH(QString, which);
    QFETCH(QString, argument);
    QFETCH(QString, extra);
    QFETCH(QJsonObject, fields);
    const QString urlFile = qEnvironmentVariable("KORVO_TESTNET_URL_FILE");
    QFile url(urlFile);
    if (urlFile.isEmpty() || !url.open(QIODevice::ReadOnly))
        QSKIP("the test network is not running");
    const QString base = QString::fromUtf8(url.readAll()).trimmed();
    m_origin = QUrl(base).adjusted(QUrl::RemovePath).toString();

    QProcess python;
    python.start("/usr/bin/python3", {QStringLiteral(TESTNET_DEVICE_SCRIPT), base});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject device = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    TransportTestSession session(device.value("uname").toString(), device.value("appid").toString());
    KorvoSessionState::setActiveSessionKey(QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
    KorvoServerEndpoints::resetForTest();
    KorvoServerEndpoints::setServerBaseUrl(base, true);
    KorvoServerEndpoints::buildEndpointTable();

    QTemporaryDir dir;
    QFile file(dir.filePath("upload.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(70000, 'f'));
    file.close();
    if (which == "file")
        argument = file.fileName();

    KorvoFileTransferContext context(session.session.get());
    std::unique_ptr<KorvoHttpRequest> request = build(context, which, argument, extra);
    QVERIFY(request);
    const QJsonObject answer = post(request.get());
    const QJsonObject record = lastRecord();

    QJsonObject expected{{"uname", device.value("uname")}, {"appid", device.value("appid")}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        expected.insert(it.key(), it.value());
    QJsonObject descriptor = record.value("descriptor").toObject();
    descriptor.remove("devid");
    descriptor.remove("ctr");
    QCOMPARE(descriptor, expected);

    if (which == "download") {
        QCOMPARE(record.value("path").toString(), QStringLiteral("/fileproxy/download"));
        QCOMPARE(record.value("json_keys").toArray(), (QJsonArray{"appId", "encrypted"}));
        QCOMPARE(answer.value("status").toInt(), 404); // nothing uploaded under that id
        return;
    }
    QCOMPARE(record.value("path").toString(), QStringLiteral("/fileproxy/upload"));
    QCOMPARE(answer.value("status").toInt(), 200);
    const QJsonArray parts = record.value("parts").toArray();
    QCOMPARE(parts.size(), 3);
    QStringList names;
    for (const QJsonValue &part : parts)
        names << part.toObject().value("name").toString();
    QCOMPARE(names, (QStringList{"appId", "encrypted", "blob"}));
    const QJsonObject blob = parts.at(2).toObject();
    const QJsonObject headers = blob.value("headers").toObject();
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(headers.value("content-transfer-encoding").toString(), QStringLiteral("binary"));
    QVERIFY(headers.value("content-disposition").toString().contains(
        which == "file" ? QStringLiteral("filename=\"filename\"") : QStringLiteral("filename=\"null\"")));
    const QByteArray sent = which == "file" ? QByteArray(70000, 'f') : argument.toUtf8();
    QCOMPARE(blob.value("size").toInt(), int(sent.size()));
    QCOMPARE(blob.value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(sent, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(parts.at(0).toObject().value("size").toInt(), int(device.value("appid").toString().size()));
}

QTEST_GUILESS_MAIN(tst_KorvoFileTransferContext)
#include "tst_KorvoFileTransferContext.moc"
