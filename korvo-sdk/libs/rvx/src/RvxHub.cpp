#include "RvxHub.h"

#include "RvxAvPacket.h"
#include "RvxDeviceCatalog.h"
#include "RvxHubReceiver.h"
#include "RvxHubSession.h"
#include "RvxRuntime.h"
#include "RvxSpeakerOutput.h"
#include "RvxStandInState.h"
#include "RvxVideoNodes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>

#include <libyuv.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace {

constexpr auto RequestTimeout = std::chrono::seconds(5);
// Video leaves the library at most this large.
constexpr uint32_t MaxWidth = 640;
constexpr uint32_t MaxHeight = 360;

struct Waiter
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    QByteArray json;
};

// Opens a hub session for one request and waits for the hub's answer.
QPointer<RvxHubSession> openSession(const QString &host, quint16 port, RvxHubSession::Request request,
                                    const QJsonObject &body, QJsonObject *answer)
{
    auto waiter = std::make_shared<Waiter>();
    RvxRuntime &runtime = RvxRuntime::instance();
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QPointer<RvxHubSession> session = runtime.onQtThread([&]() -> RvxHubSession * {
        auto *created = new RvxHubSession(runtime.qtContext());
        created->open(host, port, request, json, [waiter](bool ok, const QByteArray &reply) {
            {
                std::lock_guard<std::mutex> guard(waiter->mutex);
                waiter->finished = true;
                waiter->ok = ok;
                waiter->json = reply;
            }
            waiter->done.notify_all();
        });
        return created;
    });
    std::unique_lock<std::mutex> held(waiter->mutex);
    waiter->done.wait_for(held, RequestTimeout, [&] { return waiter->finished; });
    if (waiter->ok) {
        *answer = QJsonDocument::fromJson(waiter->json).object();
        return session;
    }
    held.unlock();
    runtime.onQtThread([session] { delete session.data(); });
    return nullptr;
}

void closeSession(QPointer<RvxHubSession> session, RvxHubSession::Request request, const std::string &key)
{
    QObject *context = RvxRuntime::instance().qtContext();
    if (!context)
        return;
    const QByteArray json = QJsonDocument(QJsonObject{{"key", QString::fromStdString(key)}}).toJson(QJsonDocument::Compact);
    QMetaObject::invokeMethod(context, [session, request, json] {
        if (session)
            session->closeWith(request, json);
    }, Qt::QueuedConnection);
}

bool splitHub(const std::string &address, QString *host, quint16 *port)
{
    const QString text = QString::fromStdString(address);
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint number = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    if (!ok || number == 0 || number > 65535)
        return false;
    *host = text.left(colon);
    *port = quint16(number);
    return true;
}

// The drop probability is a double, 0..1.
double simulationProbability(const char *name)
{
    std::string bytes;
    if (!RvxStandInState::instance().simulation(name, &bytes) || bytes.size() != 8)
        return 0.0;
    double value = 0.0;
    std::memcpy(&value, bytes.data(), 8);
    return value > 0.0 ? std::min(value, 1.0) : 0.0;
}

int32_t simulationInt(const char *name)
{
    std::string bytes;
    if (!RvxStandInState::instance().simulation(name, &bytes) || bytes.size() < 4)
        return 0;
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

RvxMediaEnvelope::Hook hookFrom(const RvxProperties &options, const char *callback, const char *userData)
{
    RvxMediaEnvelope::Hook hook;
    hook.callback = reinterpret_cast<RVXCallback>(options.pointer(callback));
    hook.userData = options.pointer(userData);
    hook.padding = uint32_t(std::clamp<int64_t>(options.number("cryptoPadding"), 0, 4096));
    return hook;
}

RvxLevelMonitor monitorFrom(const RvxProperties &options)
{
    return RvxLevelMonitor(reinterpret_cast<RVXCallback>(options.pointer("monitorCallback")),
                           options.pointer("monitorUserData"), options.text("monitorStreamID"));
}

// The speaker a subscription plays on: the one its options name ("default"
// for the system's), else the one selected for the library.
QByteArray speakerFrom(const RvxProperties &options)
{
    if (options.has("audioOutputDev"))
        return RvxDeviceCatalog::normalizedId(options.text("audioOutputDev").c_str());
    return QByteArray::fromStdString(RvxStandInState::instance().selectedOutput());
}

void copyText(char *out, size_t capacity, const std::string &text)
{
    std::memset(out, 0, capacity);
    std::memcpy(out, text.data(), std::min(capacity - 1, text.size()));
}

} // namespace

RvxPublisherNode::RvxPublisherNode(uint32_t mediaType, const RvxProperties &options)
    : RVXNodeObject("Publisher")
    , m_mediaType(mediaType)
    , m_hook(hookFrom(options, "encryptCallback", "encryptUserData"))
    , m_monitor(monitorFrom(options))
    , m_fps(uint32_t(std::clamp<int64_t>(options.number("FPS"), 0, 15)))
    , m_latencyMs(std::max(0, simulationInt("latency")))
    , m_dropProbability(simulationProbability("dropProb"))
{
}

RvxPublisherNode::~RvxPublisherNode() = default;

std::string RvxPublisherNode::open(const QString &host, quint16 port)
{
    QJsonObject answer;
    const QString media = m_mediaType == RVXFormatTypeVideo ? QStringLiteral("video") : QStringLiteral("audio");
    m_session = openSession(host, port, RvxHubSession::Publish, {{"media", media}}, &answer);
    m_key = answer.value(QStringLiteral("key")).toString().toStdString();
    if (m_key.size() != 5)
        m_key.clear();
    return m_key;
}

bool RvxPublisherNode::paced(const RvxMediaFrame &frame)
{
    if (m_mediaType != RVXFormatTypeVideo || m_fps == 0 || frame.kind != RvxMediaFrame::Media)
        return true;
    // At most "FPS" frames a second on average: a frame that comes late
    // leaves room for the next one to follow closely, so a source running at
    // the same rate loses nothing to its own jitter.
    const auto now = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / m_fps);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (now + period / 5 < m_nextFrame)
        return false;
    m_nextFrame = std::max(m_nextFrame, now - period) + period;
    return true;
}

void RvxPublisherNode::receive(const RvxMediaFrame &incoming)
{
    if (m_key.empty())
        return;
    if (incoming.kind == RvxMediaFrame::Event) {
        const int32_t code = incoming.event;
        send(RVXPacketKindEvent, 0,
             {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)});
        return;
    }
    if (holding() || incoming.mediaType != m_mediaType || !paced(incoming))
        return;
    // A frame of its own only when it is scaled, or audio (its level is
    // written into it): a video frame of the right size is sealed as it came.
    std::optional<RvxMediaFrame> own;
    RvxMediaFrame scaled;
    if (RvxResizerNode::scaleToFit(incoming, MaxWidth, MaxHeight, &scaled))
        own = std::move(scaled);
    else if (incoming.mediaType == RVXFormatTypeAudio)
        own = incoming;
    const RvxMediaFrame &frame = own ? *own : incoming;
    const uint32_t sequence = ++m_sequence;
    if (own)
        m_monitor.observe(*own, sequence);
    if (m_dropProbability > 0.0) {
        thread_local std::minstd_rand random(std::random_device{}());
        if (std::uniform_real_distribution<double>(0.0, 1.0)(random) < m_dropProbability)
            return;
    }
    std::vector<uint8_t> sealed = RvxMediaEnvelope::seal(frame, m_key, sequence, m_hook);
    if (!sealed.empty())
        send(RVXPacketKindMedia, sequence, std::move(sealed));
}

void RvxPublisherNode::send(uint16_t kind, uint32_t sequence, std::vector<uint8_t> bytes)
{
    QObject *context = RvxRuntime::instance().qtContext();
    if (!context)
        return;
    auto payload = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    QPointer<RvxHubSession> session = m_session;
    const std::string key = m_key;
    auto work = [session, kind, key, sequence, payload] {
        if (session)
            session->sendMedia(kind, key, sequence, *payload);
    };
    if (m_latencyMs > 0) {
        QMetaObject::invokeMethod(context, [context, work, latency = m_latencyMs] {
            QTimer::singleShot(latency, context, work);
        }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
    }
}

void RvxPublisherNode::close()
{
    if (m_key.empty())
        return;
    send(RVXPacketKindEvent, 0, {uint8_t(RVXAVEventStop), 0, 0, 0});
    closeSession(m_session, RvxHubSession::Unpublish, m_key);
    m_key.clear();
}

RvxSubscription::RvxSubscription(uint32_t mediaType, std::string key, const RvxProperties &options)
    : m_mediaType(mediaType)
    , m_key(std::move(key))
    , m_speakerId(speakerFrom(options))
    , m_callback(reinterpret_cast<RVXCallback>(options.pointer("callback")))
    , m_userData(options.pointer("userdata"))
    , m_destColorSpace(uint32_t(options.number("destColorSpace", RVXColorSpaceI420)))
    , m_hook(hookFrom(options, "decryptCallback", "decryptUserData"))
    , m_monitor(monitorFrom(options))
{
}

RvxSubscription::~RvxSubscription()
{
    close();
}

int32_t RvxSubscription::open(const QString &host, quint16 port)
{
    if (m_mediaType == RVXFormatTypeAudio) {
        RvxRuntime &runtime = RvxRuntime::instance();
        m_speaker = runtime.onQtThread([this] { return std::make_shared<RvxSpeakerOutput>(m_speakerId); });
        m_speakerRef = m_speaker;
    }
    // The reading thread holds the subscription only while it hands over a
    // packet: a callback that unsubscribes leaves it whole until it returns.
    auto sink = [weak = weak_from_this()](uint16_t kind, uint32_t sequence, const uint8_t *bytes, size_t size) {
        if (const auto self = weak.lock())
            self->handle(kind, sequence, bytes, size);
    };
    m_receiver = std::make_shared<RvxHubReceiver>();
    return m_receiver->open(host.toStdString(), port, m_key, std::move(sink), RequestTimeout);
}

void RvxSubscription::close()
{
    m_closed = true;
    if (m_receiver) {
        m_receiver->stop();
        m_receiver.reset();
    }
    if (m_speaker) {
        // Its sink belongs to the Qt thread: it is let go there.
        RvxRuntime::instance().onQtThread([this] { m_speaker.reset(); });
    }
}

void RvxSubscription::handle(uint16_t kind, uint32_t sequence, const uint8_t *bytes, size_t size)
{
    if (kind == RVXPacketKindEvent)
        handleEvent(sequence, bytes, size);
    else if (kind == RVXPacketKindMedia)
        handleMedia(sequence, bytes, size);
}

void RvxSubscription::handleEvent(uint32_t sequence, const uint8_t *code, size_t size)
{
    if (size != 4)
        return;
    if (code[0] == RVXAVEventStart && m_lastSource < 0) {
        // The stream's format comes first; the start follows it.
        m_startPending = true;
        return;
    }
    RvxMediaFrame event;
    event.mediaType = m_mediaType;
    event.data.assign(code, code + 4);
    call(RvxAvPacket::make(std::move(event), sequence), RVXPacketKindEvent);
}

void RvxSubscription::handleMedia(uint32_t sequence, const uint8_t *bytes, size_t size)
{
    // Video for BGRX with no hook is converted from where it lies.
    if (!m_hook.callback && m_mediaType == RVXFormatTypeVideo && m_destColorSpace == RVXColorSpaceBGRX) {
        const size_t room = m_hook.padding;
        const auto description = size >= room ? RvxMediaEnvelope::describe(bytes + room, size - room) : std::nullopt;
        if (!description || description->mediaType != m_mediaType) {
            ++m_dropped;
            return;
        }
        ++m_received;
        deliverVideo(convertToBgrx(*description, bytes + room + RvxMediaEnvelope::HeaderSize), sequence);
        return;
    }
    // Anything the caller or a hook gets to own is copied once.
    std::vector<uint8_t> owned = m_buffers.acquire(size);
    std::copy(bytes, bytes + size, owned.begin());
    auto received = RvxMediaEnvelope::open(std::move(owned), 0, size, m_key, sequence, m_mediaType, m_hook);
    if (!received || received->frame.mediaType != m_mediaType) {
        if (received)
            m_buffers.release(std::move(received->buffer));
        ++m_dropped;
        return;
    }
    ++m_received;
    if (m_mediaType == RVXFormatTypeAudio) {
        deliverAudio(std::move(*received).take(), sequence);
    } else if (m_destColorSpace == RVXColorSpaceBGRX) {
        RvxMediaFrame frame = convertToBgrx(received->frame, received->payload());
        m_buffers.release(std::move(received->buffer));
        deliverVideo(std::move(frame), sequence);
    } else {
        deliverVideo(std::move(*received).take(), sequence);
    }
}

void RvxSubscription::deliverAudio(RvxMediaFrame frame, uint32_t sequence)
{
    m_monitor.observe(frame, sequence);
    if (m_lastSource < 0) {
        m_lastSource = frame.source;
        call(RvxAvPacket::make(RvxAvPacket::describe(frame), sequence), RVXPacketKindFormatChange);
    }
    play(frame);
    m_buffers.release(std::move(frame.data));
}

void RvxSubscription::deliverVideo(RvxMediaFrame frame, uint32_t sequence)
{
    if (frame.width != m_lastWidth || frame.height != m_lastHeight || int(frame.source) != m_lastSource) {
        m_lastWidth = frame.width;
        m_lastHeight = frame.height;
        m_lastSource = frame.source;
        call(RvxAvPacket::make(RvxAvPacket::describe(frame), sequence), RVXPacketKindFormatChange);
    }
    if (m_startPending) {
        m_startPending = false;
        RvxMediaFrame start;
        start.mediaType = m_mediaType;
        start.data = {RVXAVEventStart, 0, 0, 0};
        call(RvxAvPacket::make(std::move(start), 0), RVXPacketKindEvent);
    }
    call(RvxAvPacket::make(std::move(frame), sequence), RVXPacketKindMedia);
}

void RvxSubscription::play(const RvxMediaFrame &frame)
{
    QObject *context = RvxRuntime::instance().qtContext();
    if (!context || frame.data.empty())
        return;
    const QByteArray pcm(reinterpret_cast<const char *>(frame.data.data()), qsizetype(frame.data.size()));
    const int rate = int(frame.sampleRate);
    const int channels = int(frame.channels);
    QMetaObject::invokeMethod(
        context,
        [speaker = m_speakerRef, pcm, rate, channels] {
            if (const auto output = speaker.lock())
                output->play(pcm, rate, channels);
        },
        Qt::QueuedConnection);
}

RvxMediaFrame RvxSubscription::convertToBgrx(const RvxMediaFrame &description, const uint8_t *planes)
{
    RvxMediaFrame frame = description;
    frame.data = m_converted.acquire(size_t(frame.width) * frame.height * 4);
    // The envelope checked that the payload holds exactly these planes.
    const uint32_t chroma = (frame.width + 1) / 2;
    const uint8_t *y = planes;
    const uint8_t *u = y + size_t(frame.width) * frame.height;
    const uint8_t *v = u + size_t(chroma) * ((frame.height + 1) / 2);
    libyuv::I420ToARGB(y, int(frame.width), u, int(chroma), v, int(chroma), frame.data.data(), int(frame.width * 4),
                       int(frame.width), int(frame.height));
    frame.colorSpace = RVXColorSpaceBGRX;
    return frame;
}

void RvxSubscription::call(RVXAVPacketObject *packet, int32_t kind)
{
    // A callback that unsubscribed gets nothing more, not even the rest of
    // what this packet brought (a format change, then the frame).
    if (m_callback && !m_closed)
        m_callback(m_key.c_str(), packet, m_userData, kind);
    std::shared_ptr<RVXAVPacketObject> done = RvxAvPacket::packets().take(packet);
    // Only a packet nobody else still looks at gives its buffer back.
    if (!done || done.use_count() != 1)
        return;
    if (done->frame.colorSpace == RVXColorSpaceBGRX)
        m_converted.release(std::move(done->buffer));
    else
        m_buffers.release(std::move(done->buffer));
}

RvxHub &RvxHub::instance()
{
    static auto *hub = new RvxHub();
    return *hub;
}

int32_t RvxHub::publish(uint32_t mediaType, RVXNode sourceHandle, const char *hubAddress, const RVXProperty *options,
                        RVXPublishResult *result)
{
    const auto source = RvxNodeRegistry::instance().find(sourceHandle);
    QString host;
    quint16 port = 0;
    if (!source)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    if (!result || !hubAddress || !splitHub(hubAddress, &host, &port))
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    auto publisher = std::make_shared<RvxPublisherNode>(mediaType, RvxProperties(options));
    const std::string key = publisher->open(host, port);
    if (key.empty()) {
        RvxRuntime::instance().log(QStringLiteral("publish: the hub did not answer"));
        return RvxRuntime::answer(RVXErrorIo);
    }
    const std::string streamId = std::string(hubAddress) + "/" + key;
    source->setNext(publisher);
    RVXNode node = RvxNodeRegistry::instance().add(publisher);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_publishers[streamId] = publisher;
    }
    std::memset(result, 0, sizeof *result);
    result->node = node;
    copyText(result->streamId, sizeof result->streamId, streamId);
    RvxRuntime::instance().log(QStringLiteral("publish: stream published"));
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RvxHub::unpublish(const char *streamId)
{
    std::shared_ptr<RvxPublisherNode> publisher;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = streamId ? m_publishers.find(streamId) : m_publishers.end();
        if (it == m_publishers.end())
            return RvxRuntime::answer(RVXErrorNotFound);
        publisher = it->second;
        m_publishers.erase(it);
    }
    publisher->close();
    RvxNodeRegistry::instance().release(RvxNodeRegistry::instance().handleOf(publisher.get()));
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RvxHub::subscribe(uint32_t mediaType, const char *url, const RVXProperty *options, RVXSubscribeResult *result)
{
    const RvxProperties list(options);
    if (!url || !result)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    if (list.has("destColorSpace") && list.number("destColorSpace") != RVXColorSpaceBGRX) {
        RvxRuntime::instance().log(QStringLiteral("subscribe: only colour space 8 can be delivered"));
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    }
    const std::string text(url);
    const size_t slash = text.rfind('/');
    QString host;
    quint16 port = 0;
    if (slash == std::string::npos || text.size() - slash - 1 != 5 || !splitHub(text.substr(0, slash), &host, &port))
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    const std::string key = text.substr(slash + 1);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto &entry : m_publishers) {
            if (entry.second->key() == key)
                return RvxRuntime::answer(RVXErrorOwnStream);
        }
    }
    auto subscription = std::make_shared<RvxSubscription>(mediaType, key, list);
    const int32_t status = subscription->open(host, port);
    if (status != RVXErrorNone)
        return RvxRuntime::answer(status);
    std::string id;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        id = "sub-" + std::to_string(m_nextSubscription++) + "-" + key;
        m_subscriptions[id] = subscription;
    }
    std::memset(result, 0, sizeof *result);
    copyText(result->streamId, sizeof result->streamId, text);
    copyText(result->subscriptionId, sizeof result->subscriptionId, id);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RvxHub::unsubscribe(const char *subscriptionId)
{
    std::shared_ptr<RvxSubscription> subscription;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = subscriptionId ? m_subscriptions.find(subscriptionId) : m_subscriptions.end();
        if (it == m_subscriptions.end())
            return RvxRuntime::answer(RVXErrorNotFound);
        subscription = std::move(it->second);
        m_subscriptions.erase(it);
    }
    // Closed here, not when the last holder lets go: a callback under way
    // holds it too, and nothing may follow once this returns.
    subscription->close();
    subscription.reset();
    return RvxRuntime::answer(RVXErrorNone);
}

std::shared_ptr<RvxSubscription> RvxHub::subscription(const std::string &id) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_subscriptions.find(id);
    return it == m_subscriptions.end() ? nullptr : it->second;
}

void RvxHub::shutdown()
{
    std::map<std::string, std::shared_ptr<RvxPublisherNode>> publishers;
    std::map<std::string, std::shared_ptr<RvxSubscription>> subscriptions;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        publishers.swap(m_publishers);
        subscriptions.swap(m_subscriptions);
    }
    for (auto &entry : publishers)
        entry.second->close();
    for (auto &entry : subscriptions)
        entry.second->close();
    subscriptions.clear();
}
