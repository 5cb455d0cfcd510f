#pragma once

#include "RvxNode.h"

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <thread>

struct RVXFormatObject;

// A producer running on a thread of its own at a steady period: started by
// event 0, stopped by event 1 or when the node goes.
class RvxTimedSource : public RVXNodeObject
{
public:
    RvxTimedSource(std::string type, std::chrono::microseconds period);
    ~RvxTimedSource() override;

    int32_t raiseEvent(int32_t event) override;
    void halt() override;

protected:
    // Makes the next frame; false when there is none this time.
    virtual bool produce(RvxMediaFrame *frame) = 0;
    void start();

private:
    void run();

    std::chrono::microseconds m_period;
    std::mutex m_runMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_running = false;
};

// The test-pattern camera (see RvxTestPattern).
class RvxPatternCamera : public RvxTimedSource
{
public:
    RvxPatternCamera(uint32_t width, uint32_t height, uint32_t fps);

protected:
    bool produce(RvxMediaFrame *frame) override;

private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_frameNumber = 0;
};

// The "korvo-test-tone" microphone: 512-sample packets of the 1 kHz tone.
class RvxToneInput : public RvxTimedSource
{
public:
    RvxToneInput(uint32_t sampleRate, uint32_t channels, uint32_t frameSize);

protected:
    bool produce(RvxMediaFrame *frame) override;

private:
    uint32_t m_sampleRate;
    uint32_t m_channels;
    uint32_t m_frameSize;
    int64_t m_position = 0;
};

// Screens grabbed through the platform's screen on the library's Qt thread.
class RvxScreenCapture : public RvxTimedSource
{
public:
    RvxScreenCapture(uint64_t screenId, uint64_t windowId);

protected:
    bool produce(RvxMediaFrame *frame) override;

private:
    uint64_t m_screenId;
    uint64_t m_windowId;
};

// A source fed by the caller with RVXAVSourcePushPacket.
class RvxPushSource : public RVXNodeObject
{
public:
    RvxPushSource();
    void setFormat(const RVXFormatObject &format);
    int32_t push(const std::vector<uint8_t> &payload, int64_t timestampUs);

private:
    RvxMediaFrame m_template;
    bool m_hasFormat = false;
};
