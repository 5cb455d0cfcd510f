#pragma once

#include <QString>

class MessageBody;

// Delivery and read receipts of one-to-one conversations. This client
// receives them and never composes them.
namespace ReadReceipt {

enum class Verdict { Dropped, Incomplete, Delivered, Read };

// Accepted only in a one-to-one conversation while receipts are enabled, and
// only with status DELIVERED or READ and all three timestamps present.
Verdict check(const MessageBody &body, const QString &vGroupID, bool receiptsEnabled);

struct StoredMessage {
    bool outgoing = false;
    int sendStatus = 0;      // 1 or 4: sent by the signed-in user
    int typeCode = 0;
    quint64 timestampSecs = 0;
    bool alreadyRead = false;
};

// A READ receipt marks an outgoing text, file or location message not yet
// marked whose time lies in [enabledSinceSecs, upToSecs].
bool selects(const StoredMessage &message, quint64 enabledSinceSecs, quint64 upToSecs);

} // namespace ReadReceipt
