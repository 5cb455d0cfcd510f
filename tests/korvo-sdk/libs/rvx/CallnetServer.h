#pragma once

// Runs the fake call server (tests/callnet/server.py) for one test program
// and talks to its control port.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class CallnetServer
{
public:
    bool start()
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({QStringLiteral(KORVO_CALLNET_SERVER), QStringLiteral("--data"), m_dir.path()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QString statePath = m_dir.filePath(QStringLiteral("state.json"));
        for (int i = 0; i < 100 && !QFile::exists(statePath); ++i)
            QThread::msleep(50);
        QFile state(statePath);
        if (!state.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject info = QJsonDocument::fromJson(state.readAll()).object();
        m_ports = info.value(QStringLiteral("ports")).toObject();
        m_certificates = info.value(QStringLiteral("certificates")).toObject();
        m_control.connectToHost(QStringLiteral("127.0.0.1"), port("control"));
        return m_control.waitForConnected(5000);
    }

    ~CallnetServer()
    {
        m_control.abort();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    quint16 port(const char *name) const { return quint16(m_ports.value(QLatin1String(name)).toInt()); }
    QByteArray address(const char *name) const { return "127.0.0.1:" + QByteArray::number(port(name)); }

    QByteArray certificate(const char *name) const
    {
        QFile file(m_certificates.value(QLatin1String(name)).toString());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonObject request(const QJsonObject &body)
    {
        m_control.write(QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n');
        m_control.waitForBytesWritten(2000);
        while (!m_control.canReadLine()) {
            if (!m_control.waitForReadyRead(5000))
                return {{QStringLiteral("error"), QStringLiteral("no answer")}};
        }
        return QJsonDocument::fromJson(m_control.readLine()).object();
    }

    QJsonObject request(const char *op, QJsonObject body = {})
    {
        body.insert(QStringLiteral("op"), QLatin1String(op));
        return request(body);
    }

    // Id of the newest connection the server accepted.
    int newestConnection()
    {
        const auto list = request("connections").value(QStringLiteral("connections")).toArray();
        return list.isEmpty() ? 0 : list.last().toObject().value(QStringLiteral("id")).toInt();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QTcpSocket m_control;
    QJsonObject m_ports;
    QJsonObject m_certificates;
};
