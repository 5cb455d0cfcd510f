#pragma once

#include "RvxFrameCodec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A subscription's connection to the media hub, read on a thread of its own.
// Each media packet is handed to the sink on that thread, straight from the
// buffer the socket was read into: a frame wakes this one thread and no
// other. The socket is a plain one, not a Qt object, so nothing of it needs
// the library's Qt thread.
//
// The thread keeps the receiver alive while it runs, so stop() may be called
// from within the sink: the sink call under way finishes, no other starts.
class RvxHubReceiver : public std::enable_shared_from_this<RvxHubReceiver>
{
public:
    // A media packet: kind, sequence and the bytes after the stream key and
    // sequence, valid only during the call.
    using Sink = std::function<void(uint16_t kind, uint32_t sequence, const uint8_t *bytes, size_t size)>;

    RvxHubReceiver();
    ~RvxHubReceiver();
    RvxHubReceiver(const RvxHubReceiver &) = delete;
    RvxHubReceiver &operator=(const RvxHubReceiver &) = delete;

    // Connects, asks the hub for the stream and, once it agreed, reads on the
    // receiver's thread until stopped or the hub goes. The hub's status (0,
    // or its refusal), or RVXErrorIo when it could not be asked in time.
    int32_t open(const std::string &host, uint16_t port, const std::string &key, Sink sink,
                 std::chrono::milliseconds timeout);
    // No sink call starts once this returns; called from any other thread it
    // also waits for the one under way. The thread tells the hub and ends.
    void stop();

private:
    using Deadline = std::chrono::steady_clock::time_point;

    bool connectTo(const std::string &host, uint16_t port, Deadline deadline);
    int32_t askForStream(Deadline deadline);
    void sendRequest(uint16_t request);
    // Waits until the socket has bytes (or the receiver is stopped); false
    // on the deadline, a stop or an error.
    bool waitReadable(Deadline deadline);
    // Appends what the socket holds to the codec; false once the hub is gone.
    bool readSome();
    void run();
    void dispatch(const RvxFrameView &frame);
    bool onOwnThread() const;

    int m_socket = -1;
    // Written by stop() to wake the thread out of its wait.
    int m_wake = -1;
    std::string m_key;
    Sink m_sink;
    RvxFrameCodec m_codec;
    std::atomic<bool> m_stopping{false};
    std::mutex m_threadMutex;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};
