#include "RvxSourceNodes.h"

#include "RvxAvPacket.h"
#include "RvxTestPattern.h"
#include "RvxToneGenerator.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <libyuv.h>

#include <chrono>
#include <future>

namespace {

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// I420 of an image, cut to even sizes.
bool imageToI420(const QImage &image, RvxMediaFrame *frame)
{
    const QImage bgrx = image.convertToFormat(QImage::Format_RGB32);
    const uint32_t width = uint32_t(bgrx.width()) & ~1u;
    const uint32_t height = uint32_t(bgrx.height()) & ~1u;
    if (width == 0 || height == 0)
        return false;
    const uint32_t chroma = width / 2;
    frame->data.resize(size_t(width) * height + 2 * size_t(chroma) * (height / 2));
    uint8_t *y = frame->data.data();
    uint8_t *u = y + size_t(width) * height;
    uint8_t *v = u + size_t(chroma) * (height / 2);
    libyuv::ARGBToI420(bgrx.constBits(), int(bgrx.bytesPerLine()), y, int(width), u, int(chroma), v, int(chroma),
                       int(width), int(height));
    frame->width = width;
    frame->height = height;
    return true;
}

} // namespace

RvxTimedSource::RvxTimedSource(std::string type, std::chrono::microseconds period)
    : RVXNodeObject(std::move(type))
    , m_period(period)
{
}

RvxTimedSource::~RvxTimedSource()
{
    halt();
}

int32_t RvxTimedSource::raiseEvent(int32_t event)
{
    if (event == RVXAVEventStart)
        start();
    forwardEvent(event);
    if (event == RVXAVEventStop)
        halt();
    return RVXErrorNone;
}

void RvxTimedSource::start()
{
    std::lock_guard<std::mutex> guard(m_runMutex);
    if (m_running)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void RvxTimedSource::halt()
{
    {
        std::lock_guard<std::mutex> guard(m_runMutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RvxTimedSource::run()
{
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> held(m_runMutex);
            m_wake.wait_until(held, due, [this] { return !m_running; });
            if (!m_running)
                return;
        }
        due += m_period;
        // A muted or paused producer keeps its clock but sends nothing.
        if (holding())
            continue;
        RvxMediaFrame frame;
        frame.timestampUs = nowUs();
        if (produce(&frame))
            forward(frame);
    }
}

RvxPatternCamera::RvxPatternCamera(uint32_t width, uint32_t height, uint32_t fps)
    : RvxTimedSource("Camera", std::chrono::microseconds(1000000 / (fps ? fps : 15)))
    , m_width(width)
    , m_height(height)
{
}

bool RvxPatternCamera::produce(RvxMediaFrame *frame)
{
    ++m_frameNumber;
    frame->mediaType = RVXFormatTypeVideo;
    frame->colorSpace = RVXColorSpaceI420;
    frame->width = m_width;
    frame->height = m_height;
    frame->source = RvxMediaFrame::Pattern;
    frame->data = RvxTestPattern::render(m_frameNumber, m_width, m_height);
    return true;
}

RvxToneInput::RvxToneInput(uint32_t sampleRate, uint32_t channels, uint32_t frameSize)
    : RvxTimedSource("AudioIn", std::chrono::microseconds(int64_t(frameSize) * 1000000 / sampleRate))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_frameSize(frameSize)
{
}

bool RvxToneInput::produce(RvxMediaFrame *frame)
{
    const QByteArray mono = RvxToneGenerator::pcm(m_position, int(m_frameSize));
    m_position += m_frameSize;
    frame->mediaType = RVXFormatTypeAudio;
    frame->sampleRate = m_sampleRate;
    frame->channels = m_channels;
    frame->frameCount = m_frameSize;
    frame->source = RvxMediaFrame::Pattern;
    const auto *samples = reinterpret_cast<const int16_t *>(mono.constData());
    frame->data.resize(size_t(m_frameSize) * m_channels * 2);
    auto *out = reinterpret_cast<int16_t *>(frame->data.data());
    for (uint32_t i = 0; i < m_frameSize; ++i) {
        for (uint32_t c = 0; c < m_channels; ++c)
            out[i * m_channels + c] = samples[i];
    }
    return true;
}

RvxScreenCapture::RvxScreenCapture(uint64_t screenId, uint64_t windowId)
    : RvxTimedSource("ScreenCapture", std::chrono::milliseconds(200))
    , m_screenId(screenId)
    , m_windowId(windowId)
{
}

bool RvxScreenCapture::produce(RvxMediaFrame *frame)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    // Pixmaps belong to the application's main thread; a frame that does not
    // come back in time is skipped rather than waited for.
    auto grabbed = std::make_shared<std::promise<QImage>>();
    std::future<QImage> image = grabbed->get_future();
    const uint64_t screenId = m_screenId;
    const uint64_t windowId = m_windowId;
    QMetaObject::invokeMethod(app, [grabbed, screenId, windowId] {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QScreen *screen = screenId < uint64_t(screens.size()) ? screens.at(int(screenId)) : QGuiApplication::primaryScreen();
        grabbed->set_value(screen ? screen->grabWindow(WId(windowId)).toImage() : QImage());
    }, Qt::QueuedConnection);
    if (image.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
        return false;
    frame->mediaType = RVXFormatTypeVideo;
    frame->colorSpace = RVXColorSpaceI420;
    frame->source = RvxMediaFrame::Screen;
    return imageToI420(image.get(), frame);
}

RvxPushSource::RvxPushSource()
    : RVXNodeObject("PushSource")
{
}

void RvxPushSource::setFormat(const RVXFormatObject &format)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_template = RvxMediaFrame();
    m_template.mediaType = format.type;
    m_template.width = format.width;
    m_template.height = format.height;
    m_template.sampleRate = format.sampleRate;
    m_template.channels = format.channels;
    m_template.frameCount = format.frameSize;
    m_template.source = RvxMediaFrame::Push;
    m_hasFormat = true;
}

int32_t RvxPushSource::push(const std::vector<uint8_t> &payload, int64_t timestampUs)
{
    RvxMediaFrame frame;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_hasFormat)
            return RVXErrorInvalidArgument;
        frame = m_template;
    }
    if (frame.mediaType == RVXFormatTypeVideo) {
        const size_t expected = size_t(frame.width) * frame.height
                                + 2 * size_t((frame.width + 1) / 2) * ((frame.height + 1) / 2);
        if (payload.size() != expected)
            return RVXErrorInvalidArgument;
    } else if (frame.channels > 0) {
        frame.frameCount = uint32_t(payload.size() / (2 * frame.channels));
    }
    frame.data = payload;
    frame.timestampUs = timestampUs ? timestampUs : nowUs();
    receive(frame);
    return RVXErrorNone;
}
