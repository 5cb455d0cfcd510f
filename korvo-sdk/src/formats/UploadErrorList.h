#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class MessageBody;

// The reasons, kept in the sender's own copy of an outgoing message, why it
// did not reach some or all of its recipients.
namespace UploadErrorList {

// The device kind this client writes into sourceDevice.
constexpr quint64 kThisDeviceKind = 4;

// A whole-message failure: removes the first SERVER_ERROR entry (every entry
// when removeAll), then appends one with the given texts.
void recordServerError(MessageBody *body, const QString &errorDetail, const QString &debugMessage,
                       bool removeAll = false);

// A later successful confirmation removes the first SERVER_ERROR entry.
// True when one was removed.
bool clearServerError(MessageBody *body);

struct FailedRecipient {
    QString idHash;
    bool inactive = false;
    bool noDevices = false;
    bool suspended = false;
    bool notFederated = false;
    std::optional<int> validationCode;  // the recipient validation's result code
};

// The per-user error code: the first of inactive (5), no devices (3),
// suspended (4), not federated (6); otherwise 2, or 11 to 15 for validation
// codes 72 to 76.
int recipientErrorCode(const FailedRecipient &recipient);

// Appends the general entry (USER_VALIDATION_ERROR) and the data-protection
// entry (TDF_USER_NOT_AUTHORIZED), each only when it holds a user. Does
// nothing when the body already holds upload errors. True when it appended.
bool recordRecipientErrors(MessageBody *body, const std::vector<FailedRecipient> &recipients);

// The id hashes under USER_VALIDATION_ERROR entries, in order: the failed
// recipients to rebuild after a reload.
QStringList validationFailedHashes(const MessageBody &body);

} // namespace UploadErrorList
