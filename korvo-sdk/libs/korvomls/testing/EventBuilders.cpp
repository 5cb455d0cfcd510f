#include "EventBuilders.h"

namespace KorvoMlsSdk::testing {

MlsUserDescription user(const std::string &userId, const std::string &domain,
                        const std::string &clientId)
{
    MlsUserDescription d;
    d.user_id = userId;
    d.federation_domain = domain;
    d.client_id = clientId.empty() ? userId + "-device" : clientId;
    d.signature_public_key = Bytes(userId.begin(), userId.end());
    return d;
}

RosterEntry rosterEntry(const MlsUserDescription &member, std::vector<std::string> roles)
{
    return RosterEntry{std::move(roles), member};
}

ChatDescription chatDescription(std::uint16_t chatType, std::vector<RosterEntry> roster)
{
    ChatDescription d;
    d.chat_type = chatType;
    d.roster = std::move(roster);
    return d;
}

UpdateItem updateItem(const MlsUserDescription &sender, UpdateVariant update, SenderKind kind)
{
    return UpdateItem{ItemSender{sender, sender.client_id, kind}, std::move(update)};
}

namespace {

Message chatScoped(const std::string &chatId, MessageKind kind)
{
    Message m;
    m.chat_id = chatId;
    m.kind = std::move(kind);
    return m;
}

PrivateMessage ownScoped(MessageKind kind)
{
    PrivateMessage m;
    m.kind = std::move(kind);
    return m;
}

} // namespace

Message created(const std::string &chatId, const ChatDescription &description,
                const MlsUserDescription &sender, std::uint64_t time)
{
    return chatScoped(chatId, Created{chatId, sender, time, description});
}

Message joined(const std::string &chatId, const std::string &id, const ChatDescription &description,
               const MlsUserDescription &sender, std::uint64_t time)
{
    return chatScoped(chatId, Joined{id, sender, time, description});
}

Message recovered(const std::string &chatId, const ChatDescription &description)
{
    return chatScoped(chatId, Recovered{description});
}

Message chatMessage(const std::string &chatId, const std::string &id,
                    const MlsUserDescription &sender, const Bytes &payload, std::uint64_t time)
{
    return chatScoped(chatId, ChatEventNotice{id, std::nullopt, time,
                                              ChatMessage{sender, sender.client_id, payload}});
}

Message stateUpdate(const std::string &chatId, const std::string &id,
                    const MlsUserDescription &committer, std::vector<UpdateItem> items,
                    std::vector<IdentityEntry> identities, std::optional<std::string> uploadId,
                    std::uint64_t time)
{
    return chatScoped(chatId, ChatEventNotice{id, std::move(uploadId), time,
                                              StateUpdate{committer, std::move(items),
                                                          std::move(identities)}});
}

Message confirmation(const std::string &chatId, const std::string &uploadId,
                     const std::string &messageId, std::uint64_t time)
{
    return chatScoped(chatId, Confirmation{uploadId, messageId, time});
}

Message chatDeleted(const std::string &chatId, ChatDeleteEvent event)
{
    return chatScoped(chatId, ChatDeleted{std::move(event)});
}

Message outOfSync(const std::string &chatId)
{
    return chatScoped(chatId, OutOfSync{});
}

Message serverVersionChanged(std::uint32_t version)
{
    return chatScoped({}, ServerVersionChanged{version});
}

PrivateMessage privateStateUpdate(const std::string &id, std::vector<UpdateItem> items,
                                  std::optional<std::string> uploadId, std::uint64_t time)
{
    return ownScoped(ChatEventNotice{id, std::move(uploadId), time,
                                     StateUpdate{{}, std::move(items), {}}});
}

PrivateMessage privateMessage(const std::string &id, const MlsUserDescription &sender,
                              const Bytes &payload, std::uint64_t time)
{
    return ownScoped(ChatEventNotice{id, std::nullopt, time,
                                     ChatMessage{sender, sender.client_id, payload}});
}

PrivateMessage privateConfirmation(const std::string &uploadId, const std::string &messageId,
                                   std::uint64_t time)
{
    return ownScoped(Confirmation{uploadId, messageId, time});
}

Message stamped(Message message, std::uint64_t readTime, std::uint64_t msn)
{
    message.read_time_msn = ReadTimeMsn{readTime, msn};
    return message;
}

} // namespace KorvoMlsSdk::testing
