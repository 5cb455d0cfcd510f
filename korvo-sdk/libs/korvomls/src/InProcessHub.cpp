#include "InProcessHub.h"

#include "EcKey.h"
#include "WorkerThread.h"

#include <QCborArray>
#include <QCborValue>
#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace KorvoMlsSdk {

namespace {

std::uint64_t nowMicros()
{
    return std::uint64_t(QDateTime::currentMSecsSinceEpoch()) * 1000u;
}

bool hasClient(const std::vector<RouteEntry> &members, const std::string &client)
{
    return std::any_of(members.begin(), members.end(),
                       [&](const RouteEntry &r) { return r.client_id == client; });
}

} // namespace

InProcessHub::InProcessHub() : m_serverKey(detail::EcKey::generate())
{
    m_worker = std::make_unique<detail::WorkerThread>([this] { deliverPending(); });
}

InProcessHub::~InProcessHub()
{
    m_worker.reset(); // joins before the queues go
}

void InProcessHub::wake()
{
    m_worker->wake();
}

void InProcessHub::attach(const std::string &client_id, std::weak_ptr<KorvoSdkClient> client)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients[client_id] = std::move(client);
    }
    wake(); // its backlog
}

void InProcessHub::detach(const std::string &client_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase(client_id);
}

bool InProcessHub::attached(const std::string &client_id) const
{
    auto it = m_clients.find(client_id);
    return it != m_clients.end() && !it->second.expired();
}

void InProcessHub::enqueue(const std::string &client_id, const Envelope &envelope,
                           std::uint64_t time)
{
    if (auto drop = m_drop.find(client_id); drop != m_drop.end() && drop->second > 0) {
        --drop->second;
        return;
    }
    int copies = 1;
    if (m_duplicate > 0) {
        --m_duplicate;
        copies = 2;
    }
    for (int i = 0; i < copies; ++i) {
        Delivery d;
        d.msn = ++m_msn[client_id];
        d.time = time;
        d.envelope = envelope.encode();
        m_queues[client_id].push_back(d.encode());
    }
}

DeliveryResult InProcessHub::send(const Envelope &envelope)
{
    DeliveryResult result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_traffic.push_back(envelope.encode());
        const std::uint64_t time = nowMicros();
        result.time = time;
        if (m_unreachable) {
            result.status = DeliveryResult::Status::Unreachable;
            return result;
        }
        if (m_rateLimited) {
            result.status = DeliveryResult::Status::RateLimited;
            return result;
        }
        if (m_refuse > 0) {
            --m_refuse;
            result.status = DeliveryResult::Status::Refused;
            result.detail = m_refuseDetail;
            return result;
        }
        switch (envelope.kind) {
        case EnvelopeKind::KeyPackages: {
            QCborParserError error;
            const QCborValue value = QCborValue::fromCbor(
                QByteArray(reinterpret_cast<const char *>(envelope.ciphertext.data()),
                           qsizetype(envelope.ciphertext.size())),
                &error);
            std::vector<Bytes> packages;
            for (const QCborValue &p : value.toArray()) {
                const QByteArray bytes = p.toByteArray();
                packages.emplace_back(bytes.begin(), bytes.end());
            }
            m_packages[envelope.sender] = packages;
            m_devicesOfUser[envelope.private_user].insert(envelope.sender);
            result.status = DeliveryResult::Status::Accepted;
            break;
        }
        case EnvelopeKind::Commit:
            result = acceptCommit(envelope, time);
            break;
        case EnvelopeKind::Application:
            result = acceptMessage(envelope, time);
            break;
        case EnvelopeKind::RejoinRequest:
            result = forwardRejoin(envelope, time);
            break;
        default:
            result.status = DeliveryResult::Status::Refused;
            result.detail = "unknown kind";
            break;
        }
        result.time = time;
    }
    wake();
    return result;
}

DeliveryResult InProcessHub::acceptCommit(const Envelope &envelope, std::uint64_t time)
{
    DeliveryResult result;
    auto found = m_routes.find(envelope.chat_id);
    if (m_lose > 0) {
        --m_lose;
        result.status = DeliveryResult::Status::Lost;
        result.epoch = found == m_routes.end() ? 0 : found->second.epoch;
        return result;
    }
    std::vector<RouteEntry> before;
    if (found == m_routes.end()) {
        if (envelope.epoch != 0) {
            result.status = DeliveryResult::Status::Refused;
            result.detail = "unknown chat";
            return result;
        }
        if (!envelope.private_user.empty()) {
            auto existing = m_privateChats.find(envelope.private_user);
            if (existing != m_privateChats.end()
                && !hasClient(m_routes[existing->second].members, envelope.sender)) {
                // Only a member may replace the user's own-devices chat.
                result.status = DeliveryResult::Status::Lost;
                return result;
            }
            m_privateChats[envelope.private_user] = envelope.chat_id;
        }
        found = m_routes.emplace(envelope.chat_id, Route{}).first;
        found->second.private_user = envelope.private_user;
    } else {
        if (envelope.epoch != found->second.epoch || !hasClient(found->second.members, envelope.sender)) {
            result.status = DeliveryResult::Status::Lost;
            result.epoch = found->second.epoch;
            return result;
        }
        before = found->second.members;
    }
    Route &route = found->second;
    route.epoch = envelope.epoch + 1;
    route.members = envelope.route;
    // Everyone before and after hears of it, the committer too: it applies
    // its own commit in the same order as everyone else.
    std::vector<std::string> recipients;
    for (const RouteEntry &r : before)
        recipients.push_back(r.client_id);
    for (const RouteEntry &r : envelope.route)
        recipients.push_back(r.client_id);
    recipients.push_back(envelope.sender);
    std::sort(recipients.begin(), recipients.end());
    recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
    std::vector<std::string> welcomed;
    for (const WelcomeSlot &slot : envelope.welcomes)
        welcomed.push_back(slot.client_id);
    Envelope forwarded = envelope;
    forwarded.welcomes.clear();
    for (const std::string &client : recipients) {
        const bool isNew = std::find(welcomed.begin(), welcomed.end(), client) != welcomed.end()
                           && !hasClient(before, client);
        if (!isNew || client == envelope.sender)
            enqueue(client, forwarded, time);
    }
    for (const WelcomeSlot &slot : envelope.welcomes) {
        Envelope welcome;
        welcome.chat_id = envelope.chat_id;
        welcome.epoch = route.epoch;
        welcome.kind = EnvelopeKind::Welcome;
        welcome.sender = envelope.sender;
        welcome.ciphertext = slot.ciphertext;
        welcome.signature = slot.signature;
        enqueue(slot.client_id, welcome, time);
    }
    result.status = DeliveryResult::Status::Accepted;
    result.epoch = route.epoch;
    return result;
}

DeliveryResult InProcessHub::acceptMessage(const Envelope &envelope, std::uint64_t time)
{
    DeliveryResult result;
    auto found = m_routes.find(envelope.chat_id);
    if (found == m_routes.end() || !hasClient(found->second.members, envelope.sender)) {
        result.status = DeliveryResult::Status::Refused;
        result.detail = "not a member of the chat";
        return result;
    }
    if (!envelope.dedupe.empty() && !m_dedupe.insert(envelope.chat_id + envelope.dedupe).second) {
        result.status = DeliveryResult::Status::Duplicate;
        return result;
    }
    for (const RouteEntry &r : found->second.members) {
        if (r.client_id != envelope.sender)
            enqueue(r.client_id, envelope, time);
    }
    result.status = DeliveryResult::Status::Accepted;
    result.epoch = found->second.epoch;
    return result;
}

DeliveryResult InProcessHub::forwardRejoin(const Envelope &envelope, std::uint64_t time)
{
    DeliveryResult result;
    result.status = DeliveryResult::Status::Accepted;
    const std::string &user = envelope.private_user;
    for (const auto &entry : m_routes) {
        const Route &route = entry.second;
        if (!envelope.chat_id.empty() && entry.first != envelope.chat_id)
            continue;
        const bool userInChat = std::any_of(route.members.begin(), route.members.end(),
                                            [&](const RouteEntry &r) { return r.user_id == user; });
        if (!userInChat)
            continue;
        // One member that is reachable answers for the chat.
        for (const RouteEntry &r : route.members) {
            if (r.client_id == envelope.sender || !attached(r.client_id))
                continue;
            Envelope forwarded = envelope;
            forwarded.chat_id = entry.first;
            enqueue(r.client_id, forwarded, time);
            if (route.private_user == user)
                result.private_chat_known = true;
            break;
        }
    }
    return result;
}

std::vector<Bytes> InProcessHub::claimKeyPackages(const std::string &user_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Bytes> out;
    for (const std::string &device : m_devicesOfUser[user_id]) {
        std::vector<Bytes> &packages = m_packages[device];
        if (packages.empty())
            continue;
        out.push_back(packages.front());
        if (packages.size() > 1) // the last one stays for later claims
            packages.erase(packages.begin());
    }
    for (const Bytes &b : out)
        m_traffic.push_back(b);
    return out;
}

std::vector<Bytes> InProcessHub::keyPackages(const std::string &user_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Bytes> out;
    for (const std::string &device : m_devicesOfUser[user_id]) {
        const std::vector<Bytes> &packages = m_packages[device];
        if (!packages.empty())
            out.push_back(packages.front());
    }
    return out;
}

void InProcessHub::deliverPending()
{
    for (;;) {
        std::shared_ptr<KorvoSdkClient> client;
        Bytes payload;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_delivering = false;
            if (!m_held) {
                for (auto &entry : m_queues) {
                    if (entry.second.empty())
                        continue;
                    auto it = m_clients.find(entry.first);
                    client = it == m_clients.end() ? nullptr : it->second.lock();
                    if (!client)
                        continue;
                    payload = entry.second.front();
                    entry.second.pop_front();
                    break;
                }
            }
            if (!client) {
                m_changed.notify_all();
                return;
            }
            m_delivering = true;
        }
        client->handle_switchboard_message(payload);
        client.reset();
    }
}

bool InProcessHub::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        if (m_held)
            return true;
        if (m_delivering)
            return false;
        for (const auto &entry : m_queues) {
            if (!entry.second.empty() && attached(entry.first))
                return false;
        }
        return true;
    });
}

void InProcessHub::dropNext(const std::string &client_id, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drop[client_id] = count;
}

void InProcessHub::duplicateNext(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_duplicate = count;
}

void InProcessHub::holdDeliveries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void InProcessHub::releaseDeliveries()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    wake();
}

void InProcessHub::loseNextCommits(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lose = count;
}

void InProcessHub::refuseNext(int count, const std::string &detail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = count;
    m_refuseDetail = detail;
}

void InProcessHub::setRateLimited(bool limited)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rateLimited = limited;
}

void InProcessHub::setUnreachable(bool unreachable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unreachable = unreachable;
}

void InProcessHub::withdrawKeyPackages(const std::string &user_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string &device : m_devicesOfUser[user_id])
        m_packages.erase(device);
}

void InProcessHub::bumpServerVersion(std::uint32_t version)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Envelope notice;
        notice.kind = EnvelopeKind::ServerVersion;
        notice.epoch = version;
        for (const auto &entry : m_clients)
            enqueue(entry.first, notice, nowMicros());
    }
    wake();
}

bool InProcessHub::removeByServer(const std::string &chat_id, const std::string &user_id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_routes.find(chat_id);
        if (found == m_routes.end() || !found->second.private_user.empty())
            return false;
        Route &route = found->second;
        Envelope notice;
        notice.chat_id = chat_id;
        notice.epoch = route.epoch;
        notice.kind = EnvelopeKind::ServerRemoval;
        notice.sequence = ++m_serverSequence;
        for (const RouteEntry &r : route.members) {
            if (r.user_id == user_id)
                notice.route.push_back(r);
        }
        if (notice.route.empty())
            return false;
        const QByteArray signedPart(reinterpret_cast<const char *>(notice.signedPart().data()),
                                    qsizetype(notice.signedPart().size()));
        const QByteArray signature = m_serverKey->sign(signedPart);
        notice.signature.assign(signature.begin(), signature.end());
        m_traffic.push_back(notice.encode());
        const std::uint64_t time = nowMicros();
        for (const RouteEntry &r : route.members)
            enqueue(r.client_id, notice, time);
        route.members.erase(std::remove_if(route.members.begin(), route.members.end(),
                                           [&](const RouteEntry &r) { return r.user_id == user_id; }),
                            route.members.end());
    }
    wake();
    return true;
}

Bytes InProcessHub::serverKey() const
{
    const QByteArray key = m_serverKey->publicBytes();
    return Bytes(key.begin(), key.end());
}

std::vector<Bytes> InProcessHub::traffic() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_traffic;
}

std::uint64_t InProcessHub::epochOf(const std::string &chat_id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_routes.find(chat_id);
    return it == m_routes.end() ? 0 : it->second.epoch;
}

} // namespace KorvoMlsSdk
