#pragma once

// Drives rvx_test_publisher: a second library instance that publishes the
// test pattern and the test tone and obeys commands on its input.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The publishing library instance, in a process of its own.
class PublisherProcess
{
public:
    bool start(const QByteArray &hub, const QByteArray &keyHex = {})
    {
        QStringList args{QString::fromLatin1(hub)};
        if (!keyHex.isEmpty())
            args << QString::fromLatin1(keyHex);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KORVO_RVX_TEST_PUBLISHER), args);
        const QByteArray video = line();
        const QByteArray audio = line();
        if (!video.startsWith("video ") || !audio.startsWith("audio "))
            return false;
        videoId = video.mid(6);
        audioId = audio.mid(6);
        return true;
    }
    QByteArray command(const QByteArray &text)
    {
        m_process.write(text + '\n');
        m_process.waitForBytesWritten(2000);
        QByteArray answer = line();
        if (answer.startsWith("monitors")) {
            const QByteArray ok = line();
            Q_UNUSED(ok);
        }
        return answer;
    }
    ~PublisherProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    QByteArray videoId;
    QByteArray audioId;

private:
    QByteArray line()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};
