#pragma once

#include "RVX.h"
#include "RvxFrameCodec.h"
#include "RvxHandleRegistry.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct RVXNetQueueObject;
class RvxSocketLink;

// One connection to a server. The socket lives on the library's Qt thread
// (RvxSocketLink); this object holds what callers set and what has arrived,
// and posts the events to the callers' queues in order: "connected" once
// both the queue and user data slot 0 are set, then each packet once its
// channel has a queue, then "closed".
struct RVXConnectionObject
{
    struct Route
    {
        std::shared_ptr<RVXNetQueueObject> queue;
        void *context = nullptr;
    };

    std::mutex mutex;
    Route route;
    std::map<uint16_t, Route> channels;
    std::array<void *, 4> userData{};
    bool userDataSet = false;
    bool connectedPosted = false;
    std::deque<RvxFrame> held;
    bool closed = false;
    bool closePosted = false;
    int32_t closeReason = 0;
    std::atomic<bool> congested{false};
    QPointer<RvxSocketLink> link;
};

// Connection states answered by RVXConnectionGetState.
enum RvxConnectionState : int32_t {
    RvxStateConnected = 3,
    RvxStateClosed = 5
};

class RvxConnection
{
public:
    static RvxHandleRegistry<RVXConnectionObject> &connections();

    // Called by the socket link on the Qt thread.
    static void deliver(RVXConnectionObject &connection, RvxFrame frame);
    static void markClosed(RVXConnectionObject &connection, int32_t reason);

    // Posts what the caller's settings now allow.
    static void flush(RVXConnectionObject &connection);

    static void shutdown();
};
