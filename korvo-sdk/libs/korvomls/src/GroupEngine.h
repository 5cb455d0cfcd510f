#pragma once

// The group scheme of one device, without threads or I/O: key packages,
// commits with their welcomes, application messages, and what a received
// envelope means. The caller holds the client's lock around every call.
//
// A commit names its base epoch, carries its changes sealed under the base
// epoch's commit key, wraps a fresh epoch secret to every remaining member
// (ECDH with a one-off key, HKDF, AES-256-GCM) and ends with a confirmation
// tag over the new transcript hash; the committer signs all of it.

#include "ClientState.h"
#include "KorvoMlsDelivery.h"
#include "KorvoMlsSdk.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvoMlsSdk::detail {

class EcKey;

struct KeyPackage
{
    std::string id;
    std::string client_id;
    std::string user_id;
    std::string domain;
    QByteArray signing_key;
    QByteArray init_key;
};

// What a received envelope or a finished job asks the client to report.
struct Outcome
{
    enum class Kind { Public, Private, Completed, Failed };
    Kind kind = Kind::Public;
    Message message;
    PrivateMessage private_message;
    std::string upload_id;
    FailureKind failure;
};

enum ChangeType : int {
    kChangeCreate = 1,
    kChangeAdd,
    kChangeRekey,
    kChangeRemove,
    kChangeRole,
    kChangeSetMetadata,
    kChangeDeleteMetadata,
    kChangeClose,
    kChangeMigrate,
};

enum WelcomeKind : int { kWelcomeCreated = 0, kWelcomeJoined = 1, kWelcomeRecovered = 2 };

class GroupEngine
{
public:
    explicit GroupEngine(ClientState &state);
    ~GroupEngine();

    // A fresh device: new signing key.
    void createIdentity(const std::string &clientId, const std::string &userId,
                        const std::string &domain);
    bool hasUsableIdentity() const;
    QByteArray signingPublic() const;

    // A signed key package; its private init key joins the state.
    QByteArray newKeyPackage();
    static std::optional<KeyPackage> readKeyPackage(const QByteArray &bytes);

    // Changes, as the commits carry them.
    static QCborMap createChange(std::uint32_t policy, const std::string &privateUser,
                                 std::uint32_t creatorRole);
    static QCborMap addChange(const KeyPackage &package, std::uint32_t role, int welcomeKind);
    static QCborMap rekeyChange(const KeyPackage &package);
    static QCborMap removeChange(const std::string &clientId, std::uint32_t kind);
    static QCborMap roleChange(const std::string &clientId, std::uint32_t role);
    static QCborMap setMetadataChange(const ChatMetadataItem &item);
    static QCborMap deleteMetadataChange(const std::string &key);
    static QCborMap closeChange();
    static QCborMap migrateChange(const std::string &newChatId, const std::string &protocol,
                                  const std::optional<std::string> &version);

    // A signed commit over `chatId` (a new chat when the state has none).
    // `ownEncryption` is the creator's fresh key for a new chat. Empty
    // envelope and error text when the changes do not apply.
    std::optional<Envelope> buildCommit(const std::string &chatId, const QCborArray &changes,
                                        const QByteArray &ownEncryption, std::string *error);
    // A signed message in the chat's current epoch; advances the generation.
    std::optional<Envelope> sealMessage(const std::string &chatId, const std::string &uploadId,
                                        const QByteArray &payload);
    // A signed request asking the members of `chatId` (all chats: empty) to re-add this device.
    Envelope rejoinRequest(const std::string &chatId, const QByteArray &package);
    Envelope keyPackagesEnvelope(const std::vector<QByteArray> &packages);

    // Applies what a delivered envelope says; refused input changes nothing.
    std::vector<Outcome> receive(const Delivery &delivery, const Envelope &envelope,
                                 bool *stateChanged);

    bool roleAllows(const ChatState &chat, std::uint32_t role, int action,
                    const std::vector<std::string> &lists = {}) const;
    static std::vector<ChatAction> roleActions(const ChatState &chat, std::uint32_t role);
    static std::string roleName(std::uint32_t role);
    static std::optional<std::uint32_t> roleFromName(const std::string &name);
    static MlsUserDescription describe(const Member &member);
    static ChatDescription describeChat(const ChatState &chat);
    static QByteArray fingerprint(const std::string &userId, const std::string &domain,
                                  std::vector<QByteArray> keys);

    std::uint64_t nextSequence() { return ++m_state.sequence; }

    // The delivery service's public signing key; removals it signs are
    // honoured, and none are without it.
    void setServerKey(const QByteArray &publicKey) { m_serverKey = publicKey; }

private:
    struct Applied;
    bool applyChanges(ChatState &next, const ChatState *base, const Member *committer,
                      const QCborArray &changes, std::string *error) const;
    bool changeAllowed(const ChatState &base, const Member &committer, const QCborMap &change,
                       std::string *error) const;
    QByteArray sign(const QByteArray &data) const;
    bool verify(const QByteArray &publicKey, const QByteArray &data,
                const QByteArray &signature) const;
    const EcKey *publicKey(const QByteArray &bytes) const;

    std::vector<Outcome> receiveCommit(const Delivery &delivery, const Envelope &envelope,
                                       bool *stateChanged);
    std::vector<Outcome> receiveWelcome(const Delivery &delivery, const Envelope &envelope,
                                        bool *stateChanged);
    std::vector<Outcome> receiveMessage(const Delivery &delivery, const Envelope &envelope,
                                        bool *stateChanged);
    std::vector<Outcome> receiveRejoin(const Envelope &envelope, bool *stateChanged);
    std::vector<Outcome> receiveServerRemoval(const Delivery &delivery, const Envelope &envelope,
                                              bool *stateChanged);
    std::vector<Outcome> reportOwnCommit(const Envelope &envelope, bool ok,
                                         const std::string &error);
    std::vector<Outcome> stateUpdateOutcomes(const ChatState &before, const ChatState &after,
                                             const Member &committer, const QCborArray &changes,
                                             const Delivery &delivery, const Envelope &envelope,
                                             bool removedSelf);
    Outcome chatOutcome(const ChatState &chat, const Delivery &delivery, MessageKind kind) const;

    ClientState &m_state;
    std::unique_ptr<EcKey> m_signing;
    QByteArray m_serverKey;
    mutable std::map<QByteArray, std::unique_ptr<EcKey>> m_publicKeys;
};

} // namespace KorvoMlsSdk::detail
