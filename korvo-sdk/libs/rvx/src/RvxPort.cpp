#include "RvxPort.h"

#include "RVX.h"
#include "RVXStandIn.h"
#include "RvxConnection.h"
#include "RvxNetQueue.h"
#include "RvxRuntime.h"
#include "RvxSocketLink.h"
#include "RvxStandInState.h"

#include <QSslCertificate>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

struct Endpoint
{
    QString host;
    quint16 port = 0;
};

// "host:port" or "[v6 address]:port".
std::optional<Endpoint> parseEndpoint(const std::string &text)
{
    const QString address = QString::fromStdString(text);
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return Endpoint{host, quint16(port)};
}

struct ConnectOptions
{
    bool fallbackOnly = false;
    bool fallbackTls = false;
    uint32_t fallbackPort = 0;
};

int32_t intProperty(const std::map<std::string, std::string> &properties, const char *name)
{
    const auto it = properties.find(name);
    if (it == properties.end() || it->second.size() != 4)
        return 0;
    int32_t value = 0;
    std::memcpy(&value, it->second.data(), 4);
    return value;
}

ConnectOptions readOptions(RVXPortObject &port)
{
    std::lock_guard<std::mutex> guard(port.mutex);
    ConnectOptions options;
    options.fallbackOnly = intProperty(port.properties, "useFallbackOnly") != 0;
    options.fallbackPort = uint32_t(intProperty(port.properties, "fallbackPort"));
    const auto protocol = port.properties.find("fallbackProtocol");
    // A SOCKS fallback is recorded only: its connection goes out directly.
    options.fallbackTls = protocol != port.properties.end() && protocol->second == "tls";
    return options;
}

QList<QSslCertificate> serverAuthorities()
{
    QList<QSslCertificate> authorities;
    for (const std::string &pem : RvxStandInState::instance().certificates())
        authorities += QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
    return authorities;
}

// Outcome of one connection attempt, filled on the Qt thread.
struct Attempt
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool accepted = false;
};

// Connects to one endpoint and waits until the server accepts, refuses or
// the deadline passes; the connection keeps the link only when accepted.
bool attemptConnect(const std::shared_ptr<RVXConnectionObject> &connection, const Endpoint &endpoint, bool tls,
                    Clock::time_point deadline)
{
    auto attempt = std::make_shared<Attempt>();
    const QList<QSslCertificate> authorities = tls ? serverAuthorities() : QList<QSslCertificate>();
    RvxRuntime &runtime = RvxRuntime::instance();
    QPointer<RvxSocketLink> link = runtime.onQtThread([&]() -> RvxSocketLink * {
        auto *created = new RvxSocketLink(connection, tls, authorities, runtime.qtContext());
        created->start(endpoint.host, endpoint.port, [attempt](bool accepted) {
            {
                std::lock_guard<std::mutex> guard(attempt->mutex);
                attempt->done = true;
                attempt->accepted = accepted;
            }
            attempt->finished.notify_all();
        });
        return created;
    });
    bool accepted = false;
    {
        std::unique_lock<std::mutex> held(attempt->mutex);
        attempt->finished.wait_until(held, deadline, [&] { return attempt->done; });
        accepted = attempt->accepted;
    }
    if (accepted) {
        std::lock_guard<std::mutex> guard(connection->mutex);
        connection->link = link;
        return true;
    }
    runtime.onQtThread([link] { delete link.data(); });
    return false;
}

} // namespace

RvxHandleRegistry<RVXPortObject> &RvxPort::ports()
{
    static auto *registry = new RvxHandleRegistry<RVXPortObject>();
    return *registry;
}

void RvxPort::shutdown()
{
    ports().clear();
}

extern "C" {

RVXPort RVXPortCreate(uint32_t)
{
    if (RvxRuntime::instance().requireStarted("RVXPortCreate"))
        return nullptr;
    RvxRuntime::answer(RVXErrorNone);
    return RvxPort::ports().add(std::make_shared<RVXPortObject>());
}

int32_t RVXPortClose(RVXPort handle)
{
    if (!RvxPort::ports().take(handle))
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXPortSetQueue(RVXPort handle, RVXNetQueue queueHandle, uint32_t)
{
    const auto port = RvxPort::ports().find(handle);
    auto queue = RvxNetQueue::queues().find(queueHandle);
    if (!port || !queue)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    std::lock_guard<std::mutex> guard(port->mutex);
    port->queue = std::move(queue);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXPortSetProperty(RVXPort handle, const char *name, const void *value, uint32_t size)
{
    const auto port = RvxPort::ports().find(handle);
    if (!port)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    if (!name || (!value && size > 0) || size > 4096)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::lock_guard<std::mutex> guard(port->mutex);
    port->properties[name] = std::string(static_cast<const char *>(value), size);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXPortConnectDual(RVXPort handle, const char *primary, const char *secondary, RVXConnection *out,
                           uint16_t timeoutMs)
{
    if (out)
        *out = nullptr;
    if (RvxRuntime::instance().requireStarted("RVXPortConnectDual"))
        return RVXConnectFailed;
    const auto port = RvxPort::ports().find(handle);
    if (!port || !out) {
        RvxRuntime::answer(port ? RVXErrorInvalidArgument : RVXErrorInvalidHandle);
        return RVXConnectFailed;
    }
    if (QThread::currentThread()->objectName() == QLatin1String("RVXQt")) {
        // Waiting here would stop the very thread that carries the attempt.
        RvxRuntime::instance().log(QStringLiteral("RVXPortConnectDual: called from a library callback, refused"));
        RvxRuntime::answer(RVXErrorFailed);
        return RVXConnectFailed;
    }
    const ConnectOptions options = readOptions(*port);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto primaryEndpoint = primary ? parseEndpoint(primary) : std::nullopt;
    auto secondaryEndpoint = secondary ? parseEndpoint(secondary) : std::nullopt;
    if (secondaryEndpoint && options.fallbackPort > 0 && options.fallbackPort <= 65535)
        secondaryEndpoint->port = quint16(options.fallbackPort);

    auto connection = std::make_shared<RVXConnectionObject>();
    int32_t result = RVXConnectFailed;
    if (primaryEndpoint && !options.fallbackOnly) {
        // The primary gets half the time when a fallback is waiting behind it.
        const Clock::time_point primaryDeadline =
            secondaryEndpoint ? Clock::now() + (deadline - Clock::now()) / 2 : deadline;
        if (attemptConnect(connection, *primaryEndpoint, false, primaryDeadline))
            result = RVXConnectPrimary;
    }
    if (result == RVXConnectFailed && secondaryEndpoint
        && attemptConnect(connection, *secondaryEndpoint, options.fallbackTls, deadline)) {
        result = RVXConnectSecondary;
    }
    if (result == RVXConnectFailed) {
        RvxRuntime::instance().log(QStringLiteral("RVXPortConnectDual: no server answered"));
        RvxRuntime::answer(RVXErrorRefused);
        return RVXConnectFailed;
    }
    RvxRuntime::instance().log(QStringLiteral("RVXPortConnectDual: connected through the %1 address")
                                   .arg(result == RVXConnectPrimary ? QStringLiteral("primary")
                                                                    : QStringLiteral("secondary")));
    *out = RvxConnection::connections().add(std::move(connection));
    RvxRuntime::answer(RVXErrorNone);
    return result;
}

int32_t RVXStandInGetPortProperty(RVXPort handle, const char *name, void *out, uint32_t *size)
{
    const auto port = RvxPort::ports().find(handle);
    if (!port)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    std::lock_guard<std::mutex> guard(port->mutex);
    const auto it = name ? port->properties.find(name) : port->properties.end();
    if (it == port->properties.end())
        return RvxRuntime::answer(RVXErrorNotFound);
    if (!size || (!out && *size > 0) || *size < it->second.size())
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memcpy(out, it->second.data(), it->second.size());
    *size = uint32_t(it->second.size());
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"
