#include "formats/ReactionList.h"

#include "MessageBody.pb.h"

#include <QDebug>

#include <algorithm>

namespace ReactionList {

namespace {

int findEntry(const MessageBody &body, const std::string &identifier)
{
    for (int i = 0; i < body.reactions_size(); ++i) {
        if (body.reactions(i).identifier() == identifier)
            return i;
    }
    return -1;
}

int findUser(const MessageBody_Reaction &reaction, const std::string &user)
{
    const auto &users = reaction.userids();
    const auto it = std::find(users.begin(), users.end(), user);
    return it == users.end() ? -1 : static_cast<int>(it - users.begin());
}

Result add(MessageBody *body, const std::string &identifier, const std::string &user, int entry)
{
    if (entry >= 0) {
        MessageBody_Reaction *reaction = body->mutable_reactions(entry);
        if (user.empty() || findUser(*reaction, user) >= 0) {
            qWarning() << "ADD REACTION FAILED: User could not be added to existing reaction.";
            return Result::RefusedInvalid;
        }
        reaction->add_userids(user);
        return Result::Added;
    }
    if (identifier.empty() || user.empty()) {
        qWarning() << "ADD REACTION FAILED: User could not be added to new reaction.";
        return Result::RefusedInvalid;
    }
    if (totalVotes(*body) >= kVoteLimit)
        return Result::RefusedVoteLimit;
    MessageBody_Reaction *reaction = body->add_reactions();
    reaction->set_identifier(identifier);
    reaction->add_userids(user);
    return Result::Added;
}

Result remove(MessageBody *body, const std::string &user, int entry)
{
    if (entry < 0) {
        qWarning() << "DELETE REACTION FAILED: Reaction does not exist";
        return Result::NoSuchReaction;
    }
    MessageBody_Reaction *reaction = body->mutable_reactions(entry);
    const int index = findUser(*reaction, user);
    if (index < 0) {
        qWarning() << "DELETE REACTION FAILED: Reaction does not contain user.";
        return Result::UserNotInReaction;
    }
    reaction->mutable_userids()->erase(reaction->mutable_userids()->begin() + index);
    if (reaction->userids_size() == 0)
        body->mutable_reactions()->erase(body->mutable_reactions()->begin() + entry);
    return Result::Removed;
}

} // namespace

Result apply(MessageBody *body, const QString &identifier, const QString &userIdHash, bool added)
{
    const std::string id = identifier.toStdString();
    const std::string user = userIdHash.toStdString();
    const int entry = findEntry(*body, id);
    return added ? add(body, id, user, entry) : remove(body, user, entry);
}

int totalVotes(const MessageBody &body)
{
    int votes = 0;
    for (const MessageBody_Reaction &reaction : body.reactions())
        votes += reaction.userids_size();
    return votes;
}

bool shouldAdd(const MessageBody &reacted, const QString &identifier, const QString &selfIdHash)
{
    const int entry = findEntry(reacted, identifier.toStdString());
    return entry < 0 || findUser(reacted.reactions(entry), selfIdHash.toStdString()) < 0;
}

void write(MessageBody *body, const QString &messageId, const QString &identifier, bool added)
{
    MessageBody_ReactionMessage *reaction = body->mutable_reactionmessage();
    reaction->set_messageid(messageId.toStdString());
    reaction->set_identifier(identifier.toStdString());
    reaction->set_added(added);
}

} // namespace ReactionList
