#pragma once

#include <QString>

class MessageBody;

// The reactions a message has collected (its body's reactions) and the
// reaction messages that change them.
namespace ReactionList {

// A new reaction identifier is refused once the message holds this many votes.
constexpr int kVoteLimit = 500;

enum class Result {
    Added,
    Removed,
    RefusedVoteLimit,     // silent
    RefusedInvalid,       // empty identifier or user, or the user already voted
    NoSuchReaction,
    UserNotInReaction,
};

// Adds or removes one user's vote under identifier in body's reactions:
// appends to an existing identifier, appends a new entry at the end (unless
// the vote limit is reached), removes the entry with its last user.
Result apply(MessageBody *body, const QString &identifier, const QString &userIdHash, bool added);

// The total of votes over all entries.
int totalVotes(const MessageBody &body);

// The user's choice toggles: true (add) unless the user already gave it.
bool shouldAdd(const MessageBody &reacted, const QString &identifier, const QString &selfIdHash);

// Sets the reactionMessage content; all three fields are always written.
void write(MessageBody *body, const QString &messageId, const QString &identifier, bool added);

} // namespace ReactionList
