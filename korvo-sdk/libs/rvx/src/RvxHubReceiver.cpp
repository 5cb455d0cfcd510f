#include "RvxHubReceiver.h"

#include "RVX.h"
#include "RvxHubSession.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

namespace {

// Reads at least this much at a time, so a burst of small packets is one read.
constexpr size_t MinRead = 64 * 1024;

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<int64_t>(0, left.count()));
}

uint32_t readU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

RvxHubReceiver::RvxHubReceiver()
    : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

RvxHubReceiver::~RvxHubReceiver()
{
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        // The thread holds the receiver while it runs: only the thread itself
        // can be the one letting it go, once it has nothing left to do.
        if (m_thread.joinable())
            m_thread.detach();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
}

int32_t RvxHubReceiver::open(const std::string &host, uint16_t port, const std::string &key, Sink sink,
                             std::chrono::milliseconds timeout)
{
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    m_key = key;
    m_sink = std::move(sink);
    if (m_wake < 0 || !connectTo(host, port, deadline))
        return RVXErrorIo;
    const int32_t status = askForStream(deadline);
    if (status != RVXErrorNone)
        return status;
    std::lock_guard<std::mutex> guard(m_threadMutex);
    m_thread = std::thread([self = shared_from_this()] { self->run(); });
    return RVXErrorNone;
}

void RvxHubReceiver::stop()
{
    m_stopping = true;
    const uint64_t one = 1;
    if (m_wake >= 0)
        (void)!::write(m_wake, &one, sizeof one);
    if (onOwnThread())
        return;
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
}

bool RvxHubReceiver::onOwnThread() const
{
    return m_threadId.load() == std::this_thread::get_id();
}

bool RvxHubReceiver::connectTo(const std::string &host, uint16_t port, Deadline deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    for (addrinfo *a = found; a && m_socket < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::poll(&waiting, 1, remainingMs(deadline)) == 1
                        && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (connected)
            m_socket = fd;
        else
            ::close(fd);
    }
    freeaddrinfo(found);
    if (m_socket < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

int32_t RvxHubReceiver::askForStream(Deadline deadline)
{
    bool accepted = false;
    while (waitReadable(deadline) && readSome()) {
        RvxFrameView frame;
        while (m_codec.next(&frame)) {
            if (frame.channel == RvxFrameCodec::ControlChannel && frame.id == RvxFrameCodec::ControlAccept
                && !accepted) {
                accepted = true;
                sendRequest(RvxHubSession::Subscribe);
            } else if (accepted && frame.channel == RvxHubSession::RequestChannel
                       && frame.id == RvxHubSession::Subscribe) {
                const QJsonObject answer = QJsonDocument::fromJson(
                    QByteArray(reinterpret_cast<const char *>(frame.payload), int(frame.size))).object();
                return answer.value(QStringLiteral("status")).toInt(RVXErrorFailed);
            }
        }
        if (m_codec.corrupt())
            break;
    }
    return RVXErrorIo;
}

void RvxHubReceiver::sendRequest(uint16_t request)
{
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("key"), QString::fromStdString(m_key)}})
                                .toJson(QJsonDocument::Compact);
    const auto bytes = RvxFrameCodec::encode(RvxHubSession::RequestChannel, request,
                                             reinterpret_cast<const uint8_t *>(json.constData()), uint32_t(json.size()));
    // A request is a few dozen bytes: a fresh connection takes it at once.
    (void)!::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool RvxHubReceiver::waitReadable(Deadline deadline)
{
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (m_stopping)
            return false;
        const int timeout = deadline == Deadline::max() ? -1 : remainingMs(deadline);
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || m_stopping)
            return false;
        if (fds[0].revents)
            return true;
    }
}

bool RvxHubReceiver::readSome()
{
    int available = 0;
    if (::ioctl(m_socket, FIONREAD, &available) != 0)
        available = 0;
    const size_t wanted = std::max(size_t(std::max(available, 0)), MinRead);
    uint8_t *room = m_codec.reserve(wanted);
    ssize_t got;
    do {
        got = ::recv(m_socket, room, wanted, 0);
    } while (got < 0 && errno == EINTR);
    m_codec.commit(got > 0 ? size_t(got) : 0);
    if (got > 0)
        return true;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void RvxHubReceiver::run()
{
    m_threadId = std::this_thread::get_id();
    pthread_setname_np(pthread_self(), "RVXSubscriber");
    // Bytes read with the hub's answer may already hold the first packets.
    do {
        RvxFrameView frame;
        while (!m_stopping && m_codec.next(&frame))
            dispatch(frame);
        if (m_codec.corrupt())
            break;
    } while (waitReadable(Deadline::max()) && readSome());
    if (m_stopping)
        sendRequest(RvxHubSession::Unsubscribe);
    // Nothing of the caller's is reached after this: the sink goes here.
    m_sink = nullptr;
}

void RvxHubReceiver::dispatch(const RvxFrameView &frame)
{
    // Media: 5-character stream key, big-endian sequence, bytes.
    if (frame.channel != RvxHubSession::MediaChannel || frame.size < 9)
        return;
    m_sink(frame.id, readU32(frame.payload + 5), frame.payload + 9, frame.size - 9);
}
