#pragma once

#include <QString>
#include <QVector>

#include <functional>

class MessageBody;

// Starred flags synchronised between the user's own devices.
namespace MessageAttributes {

struct Entry {
    QString messageId;
    bool starred = false;
};

// messageAttributesMsg with one entry per message; chatId only for MLS.
void write(MessageBody *body, const QVector<Entry> &entries, const QString &chatId = QString());

// Applies the entries in order through setStarred, which answers false when
// the message is not found; processing ends at the first such entry.
// Returns the number applied. A body from anyone but the user is ignored.
int apply(const MessageBody &body, bool fromSelf, const std::function<bool(const Entry &)> &setStarred);

} // namespace MessageAttributes
