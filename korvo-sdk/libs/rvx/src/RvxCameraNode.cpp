#include "RvxCameraNode.h"

#include "RvxRuntime.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <libyuv.h>

RvxCameraReader::RvxCameraReader(std::weak_ptr<RvxCameraNode> node, QObject *parent)
    : QObject(parent)
    , m_node(std::move(node))
{
}

RvxCameraReader::~RvxCameraReader()
{
    if (m_camera)
        m_camera->stop();
}

bool RvxCameraReader::open(const QByteArray &deviceId)
{
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (!deviceId.isEmpty()) {
        device = QCameraDevice();
        for (const QCameraDevice &candidate : QMediaDevices::videoInputs()) {
            if (candidate.id() == deviceId || candidate.description().toUtf8() == deviceId)
                device = candidate;
        }
    }
    if (device.isNull())
        return false;
    m_camera = std::make_unique<QCamera>(device);
    m_sink = std::make_unique<QVideoSink>();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, &RvxCameraReader::onFrame);
    return true;
}

void RvxCameraReader::setRunning(bool running)
{
    if (!m_camera)
        return;
    if (running)
        m_camera->start();
    else
        m_camera->stop();
}

void RvxCameraReader::onFrame(const QVideoFrame &frame)
{
    const auto node = m_node.lock();
    if (!node)
        return;
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
    if (!image.isNull())
        node->deliver(image.constBits(), int(image.bytesPerLine()), image.width(), image.height());
}

RvxCameraNode::RvxCameraNode(uint32_t width, uint32_t height, uint32_t fps)
    : RVXNodeObject("Camera")
    , m_width(width)
    , m_height(height)
    , m_period(1000000 / (fps ? fps : 15))
{
}

bool RvxCameraNode::open(const QByteArray &deviceId)
{
    RvxRuntime &runtime = RvxRuntime::instance();
    auto self = std::static_pointer_cast<RvxCameraNode>(shared_from_this());
    m_reader = runtime.onQtThread([&]() -> RvxCameraReader * {
        auto *reader = new RvxCameraReader(self, runtime.qtContext());
        if (reader->open(deviceId))
            return reader;
        delete reader;
        return nullptr;
    });
    return !m_reader.isNull();
}

int32_t RvxCameraNode::raiseEvent(int32_t event)
{
    if (event == RVXAVEventStart || event == RVXAVEventStop) {
        QPointer<RvxCameraReader> reader = m_reader;
        const bool running = event == RVXAVEventStart;
        RvxRuntime::instance().onQtThread([reader, running] {
            if (reader)
                reader->setRunning(running);
        });
    }
    forwardEvent(event);
    return RVXErrorNone;
}

void RvxCameraNode::halt()
{
    QPointer<RvxCameraReader> reader = m_reader;
    m_reader = nullptr;
    RvxRuntime::instance().onQtThread([reader] { delete reader.data(); });
}

void RvxCameraNode::deliver(const uint8_t *bgrx, int stride, int width, int height)
{
    const auto now = std::chrono::steady_clock::now();
    if (holding() || now + m_period / 5 < m_next)
        return;
    m_next = std::max(m_next, now - m_period) + m_period;
    // The picture scaled to the node's size, then I420.
    std::vector<uint8_t> scaled(size_t(m_width) * m_height * 4);
    libyuv::ARGBScale(bgrx, stride, width, height, scaled.data(), int(m_width * 4), int(m_width), int(m_height),
                      libyuv::kFilterBilinear);
    RvxMediaFrame frame;
    frame.mediaType = RVXFormatTypeVideo;
    frame.colorSpace = RVXColorSpaceI420;
    frame.width = m_width;
    frame.height = m_height;
    frame.source = RvxMediaFrame::Camera;
    frame.timestampUs = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const uint32_t chroma = m_width / 2;
    frame.data.resize(size_t(m_width) * m_height + 2 * size_t(chroma) * (m_height / 2));
    uint8_t *y = frame.data.data();
    uint8_t *u = y + size_t(m_width) * m_height;
    uint8_t *v = u + size_t(chroma) * (m_height / 2);
    libyuv::ARGBToI420(scaled.data(), int(m_width * 4), y, int(m_width), u, int(chroma), v, int(chroma), int(m_width),
                       int(m_height));
    forward(frame);
}
