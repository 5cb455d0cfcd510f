#pragma once

// A private local test network for one test program: started on a free
// loopback port with a data folder of its own, stopped with the program.
// Controls are posted to "/testnet/control" and answered synchronously.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

class TestNetServer
{
public:
    // sourceRoot: the repository; keyDir: the build's test network keys.
    TestNetServer(const QString &sourceRoot, const QString &keyDir)
        : m_sourceRoot(sourceRoot), m_keyDir(keyDir)
    {
    }
    ~TestNetServer() { stop(); }

    bool start()
    {
        const QString urlFile = m_dir.filePath(QStringLiteral("url"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProcessEnvironment(environment());
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {m_sourceRoot + QStringLiteral("/tests/testnet/server.py"), QStringLiteral("--data"),
                         m_dir.filePath(QStringLiteral("data")), QStringLiteral("--keys"), m_keyDir,
                         QStringLiteral("--url-file"), urlFile});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(urlFile)) {
            if (m_process.state() != QProcess::Running || waited.elapsed() > 60000)
                return false;
            QThread::msleep(50);
        }
        QThread::msleep(50); // the file is written in one go, but be sure it is complete
        QFile file(urlFile);
        file.open(QIODevice::ReadOnly);
        m_baseUrl = QString::fromUtf8(file.readAll()).trimmed();
        return !m_baseUrl.isEmpty();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The base URL, ending in "/117/src".
    QString baseUrl() const { return m_baseUrl; }
    QString origin() const { return QUrl(m_baseUrl).adjusted(QUrl::RemovePath).toString(); }

    // Posts one control; the answer's JSON, empty on a transport failure.
    QJsonObject control(QJsonObject request)
    {
        QNetworkAccessManager manager;
        QNetworkRequest post(QUrl(origin() + QStringLiteral("/testnet/control")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.post(post, QJsonDocument(request).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return answer;
    }

    // Runs a Python helper with the test network's environment; its
    // standard output, empty when it failed.
    QByteArray runHelper(const QString &script, const QStringList &arguments, QString *error = nullptr)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment());
        helper.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
        if (!helper.waitForFinished(60000) || helper.exitCode() != 0) {
            if (error)
                *error = QString::fromUtf8(helper.readAllStandardError());
            return {};
        }
        return helper.readAllStandardOutput();
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVO_TESTNET_KEYS"), m_keyDir);
        env.insert(QStringLiteral("KORVO_TESTNET_PROTO_OUT"), m_dir.filePath(QStringLiteral("python")));
        return env;
    }

    QString m_sourceRoot;
    QString m_keyDir;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
};
