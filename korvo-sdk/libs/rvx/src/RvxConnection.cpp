#include "RvxConnection.h"

#include "RvxNetQueue.h"
#include "RvxRuntime.h"
#include "RvxSocketLink.h"

#include <QMetaObject>

#include <cstring>

namespace {

RVXNetEvent makeEvent(int32_t type, RVXConnectionObject &connection, void *context)
{
    RVXNetEvent event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.connection = RvxConnection::connections().handleOf(&connection);
    event.context = context;
    return event;
}

// Posts a received packet; false (and the packet dropped) when the queue is closed.
bool postPacket(RVXConnectionObject &connection, const RVXConnectionObject::Route &route, RvxFrame &frame)
{
    auto packet = std::make_shared<RVXPacketObject>();
    packet->id = frame.id;
    packet->data = std::move(frame.payload);
    RVXPacketObject *handle = RvxNetQueue::packets().add(std::move(packet));
    RVXNetEvent event = makeEvent(RVXNetEventPacket, connection, route.context);
    event.packet = handle;
    event.channel = frame.channel;
    if (RvxNetQueue::post(*route.queue, event))
        return true;
    RvxNetQueue::packets().take(handle);
    return false;
}

std::shared_ptr<RVXConnectionObject> findConnection(RVXConnection handle)
{
    auto connection = RvxConnection::connections().find(handle);
    if (!connection)
        RvxRuntime::answer(RVXErrorInvalidHandle);
    return connection;
}

// Runs work with the connection's socket link on the Qt thread, without
// waiting for it: callers may hold their own locks, and sends keep their order.
template <class F>
void withLink(RVXConnectionObject &connection, F work)
{
    QObject *context = RvxRuntime::instance().qtContext();
    if (!context)
        return;
    QPointer<RvxSocketLink> link;
    {
        std::lock_guard<std::mutex> guard(connection.mutex);
        link = connection.link;
    }
    QMetaObject::invokeMethod(context, [link, work] {
        if (link)
            work(link.data());
    }, Qt::QueuedConnection);
}

} // namespace

RvxHandleRegistry<RVXConnectionObject> &RvxConnection::connections()
{
    static auto *registry = new RvxHandleRegistry<RVXConnectionObject>();
    return *registry;
}

void RvxConnection::deliver(RVXConnectionObject &connection, RvxFrame frame)
{
    {
        std::lock_guard<std::mutex> guard(connection.mutex);
        if (connection.closed)
            return;
        connection.held.push_back(std::move(frame));
    }
    flush(connection);
}

void RvxConnection::markClosed(RVXConnectionObject &connection, int32_t reason)
{
    {
        std::lock_guard<std::mutex> guard(connection.mutex);
        if (connection.closed)
            return;
        connection.closed = true;
        connection.closeReason = reason;
    }
    flush(connection);
}

void RvxConnection::flush(RVXConnectionObject &connection)
{
    std::lock_guard<std::mutex> guard(connection.mutex);
    if (!connection.connectedPosted) {
        if (!connection.route.queue || !connection.userDataSet)
            return;
        RvxNetQueue::post(*connection.route.queue,
                          makeEvent(RVXNetEventConnected, connection, connection.route.context));
        connection.connectedPosted = true;
    }
    // Packets keep their order within a channel; one waiting for its
    // channel's queue does not hold back the others.
    for (auto it = connection.held.begin(); it != connection.held.end();) {
        const auto route = connection.channels.find(it->channel);
        if (route == connection.channels.end() || !route->second.queue) {
            ++it;
            continue;
        }
        postPacket(connection, route->second, *it);
        it = connection.held.erase(it);
    }
    if (connection.closed && !connection.closePosted) {
        connection.closePosted = true;
        connection.held.clear();
        RVXNetEvent event = makeEvent(RVXNetEventClosed, connection, connection.route.context);
        event.reason = connection.closeReason;
        RvxNetQueue::post(*connection.route.queue, event);
    }
}

void RvxConnection::shutdown()
{
    connections().clear();
}

extern "C" {

int32_t RVXConnectionDisconnect(RVXConnection handle)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    withLink(*connection, [](RvxSocketLink *link) { link->closeLocally(0); });
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXConnectionRelease(RVXConnection handle)
{
    const auto connection = RvxConnection::connections().take(handle);
    if (!connection)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    QPointer<RvxSocketLink> link;
    {
        std::lock_guard<std::mutex> guard(connection->mutex);
        link = connection->link;
        connection->closed = true;
        connection->closePosted = true;
    }
    if (QObject *context = RvxRuntime::instance().qtContext()) {
        QMetaObject::invokeMethod(context, [link] { delete link.data(); }, Qt::QueuedConnection);
    }
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXConnectionGetState(RVXConnection handle)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    std::lock_guard<std::mutex> guard(connection->mutex);
    RvxRuntime::answer(RVXErrorNone);
    return connection->closed ? RvxStateClosed : RvxStateConnected;
}

int32_t RVXConnectionIsCongested(RVXConnection handle)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return 1;
    RvxRuntime::answer(RVXErrorNone);
    return connection->congested ? 1 : 0;
}

int32_t RVXConnectionSend(RVXConnection handle, uint16_t channel, RVXPacket packetHandle)
{
    // The library owns the packet whatever it answers.
    const auto packet = RvxNetQueue::packets().take(packetHandle);
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    if (!packet)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    if (channel == RvxFrameCodec::ControlChannel)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    {
        std::lock_guard<std::mutex> guard(connection->mutex);
        if (connection->closed)
            return RvxRuntime::answer(RVXErrorFailed);
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(
        RvxFrameCodec::encode(channel, uint16_t(packet->id), packet->data.data(), uint32_t(packet->data.size())));
    withLink(*connection, [bytes](RvxSocketLink *link) { link->write(*bytes); });
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXConnectionSetQueue(RVXConnection handle, RVXNetQueue queueHandle, void *context)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    auto queue = RvxNetQueue::queues().find(queueHandle);
    if (!queue)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    {
        std::lock_guard<std::mutex> guard(connection->mutex);
        connection->route = {std::move(queue), context};
    }
    RvxConnection::flush(*connection);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXConnectionSetChannelQueue(RVXConnection handle, uint16_t channel, RVXNetQueue queueHandle, void *context)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    auto queue = RvxNetQueue::queues().find(queueHandle);
    if (!queue)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    {
        std::lock_guard<std::mutex> guard(connection->mutex);
        connection->channels[channel] = {std::move(queue), context};
    }
    RvxConnection::flush(*connection);
    return RvxRuntime::answer(RVXErrorNone);
}

void *RVXConnectionGetUserData(RVXConnection handle, uint32_t slot)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return nullptr;
    if (slot >= connection->userData.size()) {
        RvxRuntime::answer(RVXErrorInvalidArgument);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(connection->mutex);
    RvxRuntime::answer(RVXErrorNone);
    return connection->userData[slot];
}

int32_t RVXConnectionSetUserData(RVXConnection handle, uint32_t slot, void *userData)
{
    const auto connection = findConnection(handle);
    if (!connection)
        return RVXErrorInvalidHandle;
    if (slot >= connection->userData.size())
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    {
        std::lock_guard<std::mutex> guard(connection->mutex);
        connection->userData[slot] = userData;
        if (slot == 0)
            connection->userDataSet = true;
    }
    RvxConnection::flush(*connection);
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"
