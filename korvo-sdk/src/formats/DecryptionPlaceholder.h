#pragma once

#include <QString>

#include <optional>

class MessageBody;

// The body that stands in for a received message that could not be
// decrypted, so the conversation shows that something arrived.
namespace DecryptionPlaceholder {

struct KeyRecord {
    quint64 eccid = 0;
    bool isFallback = false;
};

struct Input {
    QString vGroupID;              // must not be empty
    int messageType = 0;           // type code of the undecryptable message
    std::optional<QString> appId;  // set only when the conversation is known here
    QString failureText;
    std::optional<KeyRecord> key;  // the message key record the decryption looked for
};

// The placeholder body, whose only content is decryptionError; no envelope
// field is set. Empty (and logged) when the conversation identifier is empty.
std::optional<MessageBody> build(const Input &input);

// "%1 has changed settings: " (with the sender's display name) when the lost
// message was a control message, else "Unable to read message.".
QString displayText(const MessageBody &placeholder, const QString &senderDisplayName);

} // namespace DecryptionPlaceholder
