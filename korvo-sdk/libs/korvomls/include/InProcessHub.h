#pragma once

// A delivery service inside the process, for tests and local runs. It keeps
// key packages, takes the first commit of each epoch, and fans payloads out
// from its own thread by calling each device's handle_switchboard_message,
// the way the switchboard will; devices that are away get theirs when they
// attach again. Controls let a test drop, hold, repeat or refuse traffic.

#include "KorvoMlsDelivery.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KorvoMlsSdk {

namespace detail {
class EcKey;
class WorkerThread;
}

class InProcessHub : public DeliveryService
{
public:
    InProcessHub();
    ~InProcessHub() override;
    InProcessHub(const InProcessHub &) = delete;
    InProcessHub &operator=(const InProcessHub &) = delete;

    void attach(const std::string &client_id, std::weak_ptr<KorvoSdkClient> client) override;
    void detach(const std::string &client_id) override;
    DeliveryResult send(const Envelope &envelope) override;
    std::vector<Bytes> claimKeyPackages(const std::string &user_id) override;
    std::vector<Bytes> keyPackages(const std::string &user_id) override;

    // Controls.
    void dropNext(const std::string &client_id, int count); // those payloads vanish
    void duplicateNext(int count);                          // each next payload arrives twice
    void holdDeliveries();                                  // queue, deliver nothing
    void releaseDeliveries();
    void loseNextCommits(int count);                        // answered as lost
    void refuseNext(int count, const std::string &detail);
    void setRateLimited(bool limited);
    void setUnreachable(bool unreachable);
    void withdrawKeyPackages(const std::string &user_id);
    void bumpServerVersion(std::uint32_t version);
    // Takes every device of the user out of the chat on the service's own
    // authority: each member hears of it under the service's signature, and
    // the removed devices get nothing of the chat afterwards. False when the
    // chat or the user in it is unknown.
    bool removeByServer(const std::string &chat_id, const std::string &user_id);
    // The public key devices are configured with to check the service's signature.
    Bytes serverKey() const;

    // Observation.
    bool waitIdle(int timeoutMs = 5000);
    std::vector<Bytes> traffic() const; // every envelope and package that passed
    std::uint64_t epochOf(const std::string &chat_id) const;

    // Called on the hub's thread.
    void deliverPending();

private:
    struct Route
    {
        std::uint64_t epoch = 0;
        std::vector<RouteEntry> members;
        std::string private_user;
    };
    void enqueue(const std::string &client_id, const Envelope &envelope, std::uint64_t time);
    void wake();
    bool attached(const std::string &client_id) const;
    DeliveryResult acceptCommit(const Envelope &envelope, std::uint64_t time);
    DeliveryResult acceptMessage(const Envelope &envelope, std::uint64_t time);
    DeliveryResult forwardRejoin(const Envelope &envelope, std::uint64_t time);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::weak_ptr<KorvoSdkClient>> m_clients;
    std::map<std::string, std::deque<Bytes>> m_queues;
    std::map<std::string, std::uint64_t> m_msn;
    std::map<std::string, std::vector<Bytes>> m_packages;          // device -> packages
    std::map<std::string, std::set<std::string>> m_devicesOfUser;  // user -> devices
    std::map<std::string, Route> m_routes;
    std::map<std::string, std::string> m_privateChats; // user -> chat
    std::set<std::string> m_dedupe;
    std::vector<Bytes> m_traffic;
    std::map<std::string, int> m_drop;
    int m_duplicate = 0;
    int m_lose = 0;
    int m_refuse = 0;
    std::string m_refuseDetail;
    bool m_rateLimited = false;
    bool m_unreachable = false;
    bool m_held = false;
    bool m_delivering = false;

    std::unique_ptr<detail::EcKey> m_serverKey;
    std::uint64_t m_serverSequence = 0;
    std::unique_ptr<detail::WorkerThread> m_worker;
};

} // namespace KorvoMlsSdk
