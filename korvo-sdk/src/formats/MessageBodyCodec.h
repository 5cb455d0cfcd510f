#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class MessageBody;
namespace google::protobuf { class Message; }

// Serialising, parsing and naming of message bodies, shared by every writer
// and reader of a body.
namespace MessageBodyCodec {

// Parses bytes into body, replacing its content. False (with a warning) for
// malformed input or a missing required field; body is then unspecified.
bool parse(const QByteArray &bytes, MessageBody *body);

// Writes what is present, without the required-field check. On failure logs
// the redacted dump of the body, sets *ok to false and returns empty bytes.
QByteArray serialize(const MessageBody &body, bool *ok = nullptr);

// A one-line dump of any record for log lines: field names, numbers, booleans
// and enum names are shown, every string and byte field reads "<redacted>",
// so no message text, key or name reaches a log.
QString redactedDump(const google::protobuf::Message &message);

// A conversation identifier beginning with neither 'S' (room) nor 'G' (group)
// names a one-to-one conversation.
bool isOneToOne(const QString &vGroupID);
bool isRoomOrGroup(const QString &vGroupID);

// The MLS chat id: vGroupID without its first character for rooms and groups,
// the whole vGroupID for one-to-one conversations.
QString chatIdFor(const QString &vGroupID);

// The type code of a body that arrived without one (MLS), derived from its
// content case. Empty (and logged) for no case or an unknown one.
std::optional<int> typeCodeFromContent(const MessageBody &body);

// Only the time a receiver applies marks a message as edited: editTimestamp
// present with 0 (as outgoing edits carry it) does not.
bool isEdited(const MessageBody &body);

} // namespace MessageBodyCodec
