#pragma once

#include "RvxNode.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;
class RvxCameraNode;

// Runs a camera on the library's Qt thread and hands its frames, as I420 of
// the node's size, to the node.
class RvxCameraReader : public QObject
{
    Q_OBJECT

public:
    RvxCameraReader(std::weak_ptr<RvxCameraNode> node, QObject *parent);
    ~RvxCameraReader() override;
    bool open(const QByteArray &deviceId);
    void setRunning(bool running);

private:
    void onFrame(const QVideoFrame &frame);

    std::weak_ptr<RvxCameraNode> m_node;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_sink;
};

// A camera node on a real camera: started by event 0, stopped by event 1,
// frames scaled to the requested size and paced to the requested rate.
class RvxCameraNode : public RVXNodeObject
{
public:
    RvxCameraNode(uint32_t width, uint32_t height, uint32_t fps);
    bool open(const QByteArray &deviceId);
    int32_t raiseEvent(int32_t event) override;
    void halt() override;
    void deliver(const uint8_t *bgrx, int stride, int width, int height);

private:
    uint32_t m_width;
    uint32_t m_height;
    std::chrono::microseconds m_period;
    std::chrono::steady_clock::time_point m_next{};
    QPointer<RvxCameraReader> m_reader;
};
