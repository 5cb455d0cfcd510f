#pragma once

// Devices of the library on one in-process hub, each with a post processor
// that records what it is told, on which thread, and whether two callbacks
// of one device ever ran at once.

#include "InProcessHub.h"
#include "KorvoMlsSdk.h"
#include "MlsClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mlstest {

using namespace KorvoMlsSdk;

struct Recorded
{
    std::string what; // "message", "private", "completed", "failed"
    Message message;
    PrivateMessage private_message;
    std::string upload_id;
    FailureKind failure;
    std::thread::id thread;
};

inline const char *kindName(const MessageKind &kind)
{
    static const char *names[] = {"Created", "Joined", "Recovered", "ChatEvent",
                                  "Confirmation", "ChatDeleted", "OutOfSync",
                                  "ServerVersionChanged"};
    return names[kind.index()];
}

class Recorder : public PostProcessor
{
public:
    void post_process_message(const Message &m, const std::optional<std::string> &) override
    {
        Recorded r;
        r.what = "message";
        r.message = m;
        add(r);
    }
    void post_process_private_message(const PrivateMessage &m,
                                      const std::optional<std::string> &) override
    {
        Recorded r;
        r.what = "private";
        r.private_message = m;
        add(r);
    }
    void handle_unsupported_message(const std::string &, const Bytes &) override {}
    void action_completed(const std::string &, const std::string &upload,
                          const std::optional<std::string> &) override
    {
        Recorded r;
        r.what = "completed";
        r.upload_id = upload;
        add(r);
    }
    void action_failed(const std::string &, const std::string &upload, const FailureKind &kind,
                       const std::optional<std::string> &, const std::optional<std::string> &) override
    {
        Recorded r;
        r.what = "failed";
        r.upload_id = upload;
        r.failure = kind;
        add(r);
    }
    void outbox_queue_running(const std::string &, std::uint64_t) override {}
    void outbox_queue_idle(const std::string &, std::uint64_t) override {}
    void save_msn(std::uint64_t msn, const std::optional<std::string> &) override { lastMsn = msn; }
    void data_retention_ready(const std::vector<BotDescription> &, const std::optional<Bytes> &,
                              const std::optional<std::string> &) override
    {
    }
    void switchboard_state_changed(const std::string &, const std::string &) override {}

    std::vector<Recorded> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::size_t size() const { return all().size(); }
    // Public events of one kind (by MessageKind index name).
    std::vector<Message> messages(const std::string &kind) const
    {
        std::vector<Message> out;
        for (const Recorded &r : all()) {
            if (r.what == "message" && kind == kindName(r.message.kind))
                out.push_back(r.message);
        }
        return out;
    }
    std::vector<PrivateMessage> privates(const std::string &kind) const
    {
        std::vector<PrivateMessage> out;
        for (const Recorded &r : all()) {
            if (r.what == "private" && kind == kindName(r.private_message.kind))
                out.push_back(r.private_message);
        }
        return out;
    }
    std::vector<Recorded> outcomes(const std::string &what) const
    {
        std::vector<Recorded> out;
        for (const Recorded &r : all()) {
            if (r.what == what)
                out.push_back(r);
        }
        return out;
    }
    // Chat messages (kChatEvent with a ChatMessage) in arrival order.
    std::vector<ChatMessage> chatMessages() const
    {
        std::vector<ChatMessage> out;
        for (const Message &m : messages("ChatEvent")) {
            const auto &notice = std::get<ChatEventNotice>(m.kind);
            if (const auto *cm = std::get_if<ChatMessage>(&notice.event))
                out.push_back(*cm);
        }
        return out;
    }
    std::vector<StateUpdate> stateUpdates() const
    {
        std::vector<StateUpdate> out;
        for (const Message &m : messages("ChatEvent")) {
            const auto &notice = std::get<ChatEventNotice>(m.kind);
            if (const auto *su = std::get_if<StateUpdate>(&notice.event))
                out.push_back(*su);
        }
        return out;
    }

    std::atomic<bool> overlapped{false};
    std::atomic<std::uint64_t> lastMsn{0};

private:
    void add(Recorded r)
    {
        if (busy.fetch_add(1) != 0)
            overlapped = true;
        QThread::usleep(200); // widen the window in which an overlap would show
        r.thread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::move(r));
        }
        busy.fetch_sub(1);
    }
    mutable std::mutex mutex;
    std::vector<Recorded> events;
    std::atomic<int> busy{0};
};

struct Device
{
    std::string user;
    std::string app;
    std::string dir;
    Bytes key;
    std::shared_ptr<Recorder> post;
    std::shared_ptr<KorvoSdkClient> client;
    bool outboxOn = false;

    detail::MlsClient *mls() const { return dynamic_cast<detail::MlsClient *>(client.get()); }
};

inline std::uint64_t maskOf(const std::vector<ChatAction> &actions)
{
    static const std::uint64_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100, 0x10};
    std::uint64_t mask = 0;
    for (const ChatAction &a : actions) {
        if (const auto *f = std::get_if<ActionModifyFeatureMetadata>(&a)) {
            const bool fileVault = f->policy && f->policy->kind == 0
                                   && std::find(f->policy->keys.begin(), f->policy->keys.end(),
                                                "FileVault")
                                          != f->policy->keys.end();
            if (!fileVault)
                continue;
        }
        mask |= bits[a.index()];
    }
    return mask;
}

inline Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

class Network
{
public:
    Network()
    {
        static int counter = 0;
        host = "hub-" + std::to_string(++counter) + ".test";
        hub = std::make_shared<InProcessHub>();
        register_delivery(host, hub);
    }
    ~Network()
    {
        devices.clear();
        unregister_delivery(host);
    }

    Device &add(const std::string &user, const std::string &app, bool enableOutbox = true)
    {
        Device d;
        d.user = user;
        d.app = app;
        d.dir = QDir(root.path()).filePath(QString::fromStdString(app)).toStdString();
        d.key = Bytes(32, std::uint8_t(app.size() + 7));
        devices.push_back(std::make_unique<Device>(std::move(d)));
        start(*devices.back(), enableOutbox);
        return *devices.back();
    }

    void start(Device &d, bool enableOutbox = true)
    {
        d.post = std::make_shared<Recorder>();
        BootstrapOptions options;
        options.user_id = d.user;
        options.app_id = d.app;
        options.session_id_tag = "session-" + d.app;
        ServerApiConfiguration config;
        config.host = host;
        config.server_key = hub->serverKey();
        d.client = KorvoSdkClient::bootstrap(options, d.dir, d.key, config, d.post, "", false);
        d.outboxOn = enableOutbox;
        if (enableOutbox)
            d.client->enable_outbox_service();
    }

    // Until every device with its outbox on has sent everything and the hub
    // has nothing left to hand out, for a few rounds in a row.
    bool settle(int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        int quiet = 0;
        std::size_t lastTraffic = hub->traffic().size();
        while (timer.elapsed() < timeoutMs) {
            hub->waitIdle(200);
            QThread::msleep(15);
            const std::size_t now = hub->traffic().size();
            bool outboxesEmpty = true;
            for (const auto &d : devices) {
                if (d->client && d->outboxOn && d->mls()->outboxSizeForTesting() != 0)
                    outboxesEmpty = false;
            }
            quiet = (now == lastTraffic && outboxesEmpty && hub->waitIdle(0)) ? quiet + 1 : 0;
            lastTraffic = now;
            if (quiet >= 3)
                return true;
        }
        return false;
    }

    // A room, group or one-to-one chat made by `creator` with `others`.
    std::string createChat(Device &creator, DefaultChatPolicyId policy,
                           const std::vector<Device *> &others, const std::string &title = {})
    {
        std::vector<NewUserDescription> users;
        users.push_back({creator.user, std::nullopt});
        if (policy == DefaultChatPolicyId::Room)
            users.back().roles = std::vector<Role>{RoleModerator{}};
        for (Device *o : others) {
            users.push_back({o->user, std::nullopt});
            if (policy == DefaultChatPolicyId::Room)
                users.back().roles = std::vector<Role>{RoleRoomMember{}};
            if (policy == DefaultChatPolicyId::OneToOne)
                users.back().roles = std::vector<Role>{RoleOneToOnePeer{}};
        }
        if (policy == DefaultChatPolicyId::OneToOne)
            users.erase(users.begin());
        ChatDetails details;
        if (!title.empty())
            details.title = title;
        details.ttl = 86400;
        return creator.client->create_chat(policy, users, details).chat_id;
    }

    QTemporaryDir root;
    std::string host;
    std::shared_ptr<InProcessHub> hub;
    std::vector<std::unique_ptr<Device>> devices;
};

// The last envelope of `kind` that passed through the hub.
inline std::optional<Envelope> lastEnvelope(const InProcessHub &hub, EnvelopeKind kind,
                                            const std::string &chat = {})
{
    const std::vector<Bytes> traffic = hub.traffic();
    for (auto it = traffic.rbegin(); it != traffic.rend(); ++it) {
        std::optional<Envelope> e = Envelope::decode(*it);
        if (e && e->kind == kind && (chat.empty() || e->chat_id == chat))
            return e;
    }
    return std::nullopt;
}

inline Bytes delivered(const Envelope &e, std::uint64_t msn = 999)
{
    Delivery d;
    d.msn = msn;
    d.time = 1700000000000000ull;
    d.envelope = e.encode();
    return d.encode();
}

} // namespace mlstest
