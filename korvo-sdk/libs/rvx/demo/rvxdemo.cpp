// rvxdemo: shows what the media stand-in sees and carries. The window lists
// the microphones, speakers, cameras and screens, and shows the test pattern
// that a second library instance (this program, started with --publish)
// publishes, as this instance receives it through the fake call server's
// hub. Without --hub it starts that server itself.
//   rvxdemo [--hub host:port] [--screenshot file.png]
#include "RVX.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <iostream>
#include <string>

namespace {

bool startLibrary(const char *user)
{
    static const char *argv[] = {"KorvoRVX", "--userId", nullptr};
    argv[2] = user;
    RVXInitParams params;
    std::memset(&params, 0, sizeof params);
    params.version = 3;
    params.buildKey = "0de40000";
    params.argc = 3;
    params.argv = argv;
    params.one = 1;
    return RVXInitialize(&params) == 0 && RVXHubInitialize(0, 0, 0) == 0;
}

int publish(const std::string &hub)
{
    if (!startLibrary("demo-publisher"))
        return 3;
    RVXScene scene = RVXSceneCreate();
    RVXNode camera = RVXAVCameraCreate("korvo-test-pattern", "YUV420P", 640, 360, 15);
    const RVXProperty crop[] = {{"width", 640}, {"height", 360}, {nullptr, 0}};
    RVXNode last = RVXNodeCreate("Crop", 0, crop);
    if (!camera || !last)
        return 4;
    RVXSceneAddNode(scene, camera);
    RVXSceneAppendNode(scene, last, 0);
    const RVXProperty options[] = {{"FPS", 15}, {nullptr, 0}};
    RVXPublishResult published;
    if (RVXHubVideoPublish(last, hub.c_str(), options, &published) != 0)
        return 5;
    RVXSceneConnectNodes(scene, published.node, last);
    std::cout << published.streamId << std::endl;
    std::string line;
    std::getline(std::cin, line); // "go"
    RVXNodeRaiseEvent(camera, RVXAVEventStart, 0);
    std::getline(std::cin, line); // end of input
    RVXShutdown();
    return 0;
}

QStringList deviceLines()
{
    QStringList lines;
    RVXAudioDevice *devices = nullptr;
    int32_t count = 0;
    if (RVXAVAudioInEnumerate(&devices, &count) == 0) {
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("mic: %1%2").arg(QString::fromUtf8(devices[i].name), devices[i].isDefault ? " *" : "");
        RVXAVAudioDeviceEnumerateFree(devices);
    }
    if (RVXAVAudioOutEnumerate(&devices, &count) == 0) {
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("speaker: %1%2").arg(QString::fromUtf8(devices[i].name), devices[i].isDefault ? " *" : "");
        RVXAVAudioDeviceEnumerateFree(devices);
    }
    RVXCameraDevice *cameras = nullptr;
    if (RVXAVCameraEnumerate(&cameras, &count) == 0) {
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("camera: %1").arg(QString::fromUtf8(cameras[i].description));
        RVXAVCameraEnumerateFree(cameras);
    }
    RVXDesktopEntry *desktops = nullptr;
    if (RVXAVDesktopEnumerate(&desktops, &count, false) == 0) {
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("screen: %1").arg(QString::fromUtf8(desktops[i].name));
        RVXAVDesktopEnumerateFree(&desktops, &count);
    }
    return lines;
}

class DemoWindow : public QRasterWindow
{
public:
    QStringList devices;
    QString status = QStringLiteral("waiting for frames");

    void setFrame(const QImage &frame, uint32_t sequence)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_frame = frame;
            m_sequence = sequence;
        }
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    }
    uint32_t sequence()
    {
        QMutexLocker lock(&m_mutex);
        return m_sequence;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(32, 32, 40));
        painter.setPen(Qt::white);
        int y = 20;
        for (const QString &line : devices) {
            painter.drawText(10, y, line);
            y += 16;
        }
        QMutexLocker lock(&m_mutex);
        painter.drawText(10, y + 8, QStringLiteral("received frame %1: %2").arg(m_sequence).arg(status));
        if (!m_frame.isNull())
            painter.drawImage(QPoint(10, y + 20), m_frame);
    }

private:
    QMutex m_mutex;
    QImage m_frame;
    uint32_t m_sequence = 0;
};

void onFrame(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    RVXAVDescriptor d;
    if (kind != RVXPacketKindMedia || RVXAVPacketGetDescriptor(packet, &d) != 0 || d.colorSpace != RVXColorSpaceBGRX)
        return;
    const QImage view(d.planes[0], d.width, d.height, d.lineSizes[0], QImage::Format_RGB32);
    static_cast<DemoWindow *>(userData)->setFrame(view.copy(), d.sequence);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--publish") == 0) {
        QCoreApplication app(argc, argv);
        return publish(argv[2]);
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"hub", "Media hub address (host:port); default: start the fake call server.", "address"});
    parser.addOption({"screenshot", "Save the window after 30 frames and quit.", "file"});
    parser.process(app);
    qputenv("KORVO_RVX_TEST_DEVICES", "1");

    QTemporaryDir data;
    QProcess server;
    QByteArray hub = parser.value("hub").toLatin1();
    if (hub.isEmpty()) {
        server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_CALLNET_SERVER), "--data", data.path()});
        const QString statePath = data.filePath(QStringLiteral("state.json"));
        for (int i = 0; i < 100 && !QFile::exists(statePath); ++i)
            QThread::msleep(50);
        QFile state(statePath);
        if (!state.open(QIODevice::ReadOnly)) {
            std::cerr << "rvxdemo: the call server did not start" << std::endl;
            return 1;
        }
        const int port = QJsonDocument::fromJson(state.readAll()).object()["ports"].toObject()["hub"].toInt();
        hub = "127.0.0.1:" + QByteArray::number(port);
    }
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(QCoreApplication::applicationFilePath(), {"--publish", QString::fromLatin1(hub)});
    while (!publisher.canReadLine() && publisher.waitForReadyRead(5000)) {
    }
    const QByteArray streamId = publisher.readLine().trimmed();
    if (streamId.isEmpty() || !startLibrary("demo-viewer")) {
        std::cerr << "rvxdemo: the publisher did not start" << std::endl;
        return 1;
    }

    DemoWindow window;
    window.devices = deviceLines();
    window.resize(680, 420 + 16 * int(window.devices.size()));
    window.setTitle(QStringLiteral("rvxdemo"));
    window.show();
    const RVXProperty options[] = {{"callback", reinterpret_cast<int64_t>(&onFrame)},
                                   {"userdata", reinterpret_cast<int64_t>(&window)},
                                   {"destColorSpace", RVXColorSpaceBGRX}, {nullptr, 0}};
    RVXSubscribeResult subscription{};
    if (RVXHubVideoSubscribe(streamId.constData(), options, &subscription) != 0) {
        std::cerr << "rvxdemo: subscribing failed" << std::endl;
        return 1;
    }
    publisher.write("go\n");

    const QString screenshot = parser.value("screenshot");
    QTimer poll;
    if (!screenshot.isEmpty()) {
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (window.sequence() < 30)
                return;
            window.status = QStringLiteral("pattern as received");
            window.update();
            QTimer::singleShot(200, &app, [&] {
                const bool saved = window.screen()->grabWindow(window.winId()).save(screenshot);
                app.exit(saved ? 0 : 1);
            });
            poll.stop();
        });
        poll.start(100);
    }
    const int code = app.exec();
    RVXHubVideoUnsubscribe(subscription.subscriptionId);
    RVXShutdown();
    publisher.closeWriteChannel();
    publisher.waitForFinished(3000);
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(3000);
    }
    return code;
}
