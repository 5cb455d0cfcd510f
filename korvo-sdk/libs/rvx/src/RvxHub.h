#pragma once

#include "RVX.h"
#include "RvxLevelMonitor.h"
#include "RvxBufferPool.h"
#include "RvxMediaEnvelope.h"
#include "RvxNode.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <string>

class RvxHubReceiver;
class RvxHubSession;
class RvxProperties;
class RvxSpeakerOutput;

// The node a publication gives back: frames reaching it are sealed (room
// for the cipher, encrypt hook, sequence from 1) and sent to the hub.
class RvxPublisherNode : public RVXNodeObject
{
public:
    RvxPublisherNode(uint32_t mediaType, const RvxProperties &options);
    ~RvxPublisherNode() override;

    // Opens the publication; the stream key, or empty on failure.
    std::string open(const QString &host, quint16 port);
    void receive(const RvxMediaFrame &frame) override;
    void close();
    std::string key() const { return m_key; }

private:
    bool paced(const RvxMediaFrame &frame);
    void send(uint16_t kind, uint32_t sequence, std::vector<uint8_t> bytes);

    uint32_t m_mediaType;
    RvxMediaEnvelope::Hook m_hook;
    RvxLevelMonitor m_monitor;
    uint32_t m_fps = 0;
    int32_t m_latencyMs = 0;
    double m_dropProbability = 0.0;
    std::string m_key;
    std::atomic<uint32_t> m_sequence{0};
    std::chrono::steady_clock::time_point m_nextFrame{};
    QPointer<RvxHubSession> m_session;
};

// One subscription: received packets are opened (decrypt hook, inner header
// check) and handed to the caller's callback on the thread that read them
// from the hub, the subscription's own. A video frame for BGRX is converted
// from the bytes as the socket left them into an output buffer that goes
// round, so it costs one wake-up, the socket's copy and the conversion.
class RvxSubscription : public std::enable_shared_from_this<RvxSubscription>
{
public:
    RvxSubscription(uint32_t mediaType, std::string key, const RvxProperties &options);
    ~RvxSubscription();

    // 0, or the hub's refusal. The subscription must be held by a shared
    // pointer: its reading thread reaches it through a weak one.
    int32_t open(const QString &host, quint16 port);
    // No callback starts once this returns; from any thread but the
    // subscription's own it also waits for the one under way.
    void close();
    uint32_t received() const { return m_received; }
    uint32_t dropped() const { return m_dropped; }

private:
    // A packet as read, its bytes valid only during the call.
    void handle(uint16_t kind, uint32_t sequence, const uint8_t *bytes, size_t size);
    void handleEvent(uint32_t sequence, const uint8_t *bytes, size_t size);
    void handleMedia(uint32_t sequence, const uint8_t *bytes, size_t size);
    void deliverAudio(RvxMediaFrame frame, uint32_t sequence);
    void deliverVideo(RvxMediaFrame frame, uint32_t sequence);
    void call(RVXAVPacketObject *packet, int32_t kind);
    // The BGRX frame of I420 planes described by `description`, converted
    // from where they lie into a buffer that goes round.
    RvxMediaFrame convertToBgrx(const RvxMediaFrame &description, const uint8_t *planes);
    void play(const RvxMediaFrame &frame);

    uint32_t m_mediaType;
    std::string m_key;
    // Received audio is played here. Owned here, made and deleted on the Qt
    // thread; the reading thread reaches it only through the weak reference,
    // which is set before any packet can arrive and never changes.
    QByteArray m_speakerId;
    std::shared_ptr<RvxSpeakerOutput> m_speaker;
    std::weak_ptr<RvxSpeakerOutput> m_speakerRef;
    RVXCallback m_callback = nullptr;
    void *m_userData = nullptr;
    uint32_t m_destColorSpace = RVXColorSpaceI420;
    RvxMediaEnvelope::Hook m_hook;
    RvxLevelMonitor m_monitor;
    std::shared_ptr<RvxHubReceiver> m_receiver;
    // Buffers go round instead of being allocated per frame: copies of
    // received packets the caller gets to own (I420, audio, what a hook
    // opens) and converted BGRX frames, apart so each pool holds buffers of
    // one size. A converted frame's buffer comes back once its packet is
    // done with; one the caller still holds is not reused.
    RvxBufferPool m_buffers;
    RvxBufferPool m_converted;

    std::atomic<uint32_t> m_received{0};
    std::atomic<uint32_t> m_dropped{0};
    std::atomic<bool> m_closed{false};
    // Touched by the reading thread only.
    uint32_t m_lastWidth = 0;
    uint32_t m_lastHeight = 0;
    int m_lastSource = -1;
    bool m_startPending = false;
};

class RvxHub
{
public:
    static RvxHub &instance();

    int32_t publish(uint32_t mediaType, RVXNode source, const char *hubAddress, const RVXProperty *options,
                    RVXPublishResult *result);
    int32_t unpublish(const char *streamId);
    int32_t subscribe(uint32_t mediaType, const char *url, const RVXProperty *options, RVXSubscribeResult *result);
    int32_t unsubscribe(const char *subscriptionId);
    std::shared_ptr<RvxSubscription> subscription(const std::string &id) const;
    void shutdown();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<RvxPublisherNode>> m_publishers; // by stream id
    std::map<std::string, std::shared_ptr<RvxSubscription>> m_subscriptions;
    uint64_t m_nextSubscription = 1;
};
