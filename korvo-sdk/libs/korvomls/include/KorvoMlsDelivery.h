#pragma once

// How a client reaches the delivery service: one envelope format and one
// interface. The service is not trusted: it sees chat ids, epochs, device ids
// and routing, never plain text, titles or secrets.

#include "KorvoMlsSdk.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KorvoMlsSdk {

enum class EnvelopeKind : std::uint32_t {
    Commit = 1,
    Welcome = 2,
    Application = 3,
    RejoinRequest = 4,
    ServerVersion = 5,
    KeyPackages = 6,
    // The service takes devices out of a chat on its own (an account closed,
    // a policy applied). The route lists them; the service signs it with its
    // key, which every device is configured with. The first remaining device
    // then re-keys the chat without them.
    ServerRemoval = 7,
};

struct RouteEntry
{
    std::string client_id;
    std::string user_id;
};

// A welcome the service hands to one new device once the commit is taken.
struct WelcomeSlot
{
    std::string client_id;
    Bytes ciphertext;
    Bytes signature;
};

struct Envelope
{
    std::string chat_id;
    std::uint64_t epoch = 0; // a commit's base epoch, a message's epoch
    EnvelopeKind kind = EnvelopeKind::Application;
    std::string sender; // device id
    std::uint64_t sequence = 0;
    Bytes ciphertext; // opaque
    Bytes signature;
    std::vector<RouteEntry> route;     // commit: the members after it
    std::vector<WelcomeSlot> welcomes; // commit: sealed for the new devices
    std::string dedupe;                // message: a digest of its upload id
    std::string private_user;          // a user's own-devices chat, or the user asking to rejoin

    Bytes encode() const;
    static std::optional<Envelope> decode(const Bytes &bytes);
    // The bytes the sender signs: every field but the signature and the welcomes.
    Bytes signedPart() const;
};

// What the service hands each device: its sequence number and time around an envelope.
struct Delivery
{
    std::uint64_t msn = 0;
    std::uint64_t time = 0; // microseconds since the epoch
    Bytes envelope;

    Bytes encode() const;
    static std::optional<Delivery> decode(const Bytes &bytes);
};

struct DeliveryResult
{
    enum class Status { Accepted, Lost, Duplicate, RateLimited, Unreachable, Refused };
    Status status = Status::Refused;
    std::uint64_t epoch = 0; // the chat's epoch at the service
    std::uint64_t time = 0;
    bool private_chat_known = false; // rejoin: the user has an own-devices chat
    std::string detail;
};

class DeliveryService
{
public:
    virtual ~DeliveryService() = default;
    // Payloads for client_id go to client->handle_switchboard_message.
    virtual void attach(const std::string &client_id, std::weak_ptr<KorvoSdkClient> client) = 0;
    virtual void detach(const std::string &client_id) = 0;
    virtual DeliveryResult send(const Envelope &envelope) = 0;
    // One signed key package per device of the user; each is used up.
    virtual std::vector<Bytes> claimKeyPackages(const std::string &user_id) = 0;
    // The user's published packages, without using any up.
    virtual std::vector<Bytes> keyPackages(const std::string &user_id) = 0;
};

// The service a client reaches through its configured host.
void register_delivery(const std::string &host, std::shared_ptr<DeliveryService> service);
void unregister_delivery(const std::string &host);
std::shared_ptr<DeliveryService> find_delivery(const std::string &host);

} // namespace KorvoMlsSdk
