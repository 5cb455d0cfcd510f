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
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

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
// check) and handed to the caller's callback on a thread of the library.
class RvxSubscription
{
public:
    RvxSubscription(uint32_t mediaType, std::string key, const RvxProperties &options);
    ~RvxSubscription();

    // 0, or the hub's refusal.
    int32_t open(const QString &host, quint16 port);
    void close();
    uint32_t received() const { return m_received; }
    uint32_t dropped() const { return m_dropped; }

private:
    // A received packet: `size` bytes from `offset` of `bytes`.
    struct Item
    {
        uint16_t kind = 0;
        uint32_t sequence = 0;
        std::vector<uint8_t> bytes;
        size_t offset = 0;
        size_t size = 0;
    };
    void enqueue(Item item);
    void run();
    void handle(Item &item);
    void deliver(RvxMediaEnvelope::Received received, uint32_t sequence);
    void call(RVXAVPacketObject *packet, int32_t kind);
    // The BGRX frame of received I420 planes, converted from where they
    // arrived; the received buffer goes back to the pool.
    RvxMediaFrame convertToBgrx(RvxMediaEnvelope::Received &received);
    void play(const RvxMediaFrame &frame);

    uint32_t m_mediaType;
    std::string m_key;
    // Received audio is played here. Owned here, made and deleted on the Qt
    // thread; the worker reaches it only through the weak reference, which
    // is set before any packet can arrive and never changes.
    QByteArray m_speakerId;
    std::shared_ptr<RvxSpeakerOutput> m_speaker;
    std::weak_ptr<RvxSpeakerOutput> m_speakerRef;
    RVXCallback m_callback = nullptr;
    void *m_userData = nullptr;
    uint32_t m_destColorSpace = RVXColorSpaceI420;
    RvxMediaEnvelope::Hook m_hook;
    RvxLevelMonitor m_monitor;
    QPointer<RvxHubSession> m_session;
    // Buffers go round instead of being allocated per frame: received
    // payloads (shared with the session's sink on the Qt thread, also given
    // back by delivered I420 packets) and converted BGRX frames, apart so
    // each pool holds buffers of one size.
    std::shared_ptr<RvxBufferPool> m_buffers = std::make_shared<RvxBufferPool>();
    RvxBufferPool m_converted;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Item> m_items;
    bool m_stopping = false;
    std::thread m_worker;
    std::atomic<uint32_t> m_received{0};
    std::atomic<uint32_t> m_dropped{0};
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
