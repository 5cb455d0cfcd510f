#pragma once

// Builders for every record the library hands to a PostProcessor, so that
// tests of the program can script whole events in a line.

#include "KorvoMlsSdk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KorvoMlsSdk::testing {

MlsUserDescription user(const std::string &userId, const std::string &domain = "example.org",
                        const std::string &clientId = {});
RosterEntry rosterEntry(const MlsUserDescription &member, std::vector<std::string> roles);
ChatDescription chatDescription(std::uint16_t chatType, std::vector<RosterEntry> roster);
UpdateItem updateItem(const MlsUserDescription &sender, UpdateVariant update,
                      SenderKind kind = SenderKind::Member);

Message created(const std::string &chatId, const ChatDescription &description,
                const MlsUserDescription &sender, std::uint64_t time);
Message joined(const std::string &chatId, const std::string &id, const ChatDescription &description,
               const MlsUserDescription &sender, std::uint64_t time);
Message recovered(const std::string &chatId, const ChatDescription &description);
Message chatMessage(const std::string &chatId, const std::string &id,
                    const MlsUserDescription &sender, const Bytes &payload, std::uint64_t time);
Message stateUpdate(const std::string &chatId, const std::string &id,
                    const MlsUserDescription &committer, std::vector<UpdateItem> items,
                    std::vector<IdentityEntry> identities = {},
                    std::optional<std::string> uploadId = std::nullopt, std::uint64_t time = 0);
Message confirmation(const std::string &chatId, const std::string &uploadId,
                     const std::string &messageId, std::uint64_t time);
Message chatDeleted(const std::string &chatId, ChatDeleteEvent event);
Message outOfSync(const std::string &chatId);
Message serverVersionChanged(std::uint32_t version);

PrivateMessage privateStateUpdate(const std::string &id, std::vector<UpdateItem> items,
                                  std::optional<std::string> uploadId = std::nullopt,
                                  std::uint64_t time = 0);
PrivateMessage privateMessage(const std::string &id, const MlsUserDescription &sender,
                              const Bytes &payload, std::uint64_t time);
PrivateMessage privateConfirmation(const std::string &uploadId, const std::string &messageId,
                                   std::uint64_t time);

// With a (read time, MSN) pair.
Message stamped(Message message, std::uint64_t readTime, std::uint64_t msn);

} // namespace KorvoMlsSdk::testing
