#pragma once

#include <QString>

namespace KorvoCore {

class KorvoInbox;
class KorvoRequestContext;
class KorvoTaskSubmitter;
class KorvoUser;

// What the switchboard asks of the user records and the task service when a
// stored message arrives: the sender's aliases, the sender itself (found or
// made), whether it must be validated before its message is read, and the
// submission of that validation. The default answers use the process-wide
// user records; tests replace them.
class KorvoSenderDirectory
{
public:
    // The task service the validations go through (not owned); none: every
    // submission is refused.
    explicit KorvoSenderDirectory(KorvoTaskSubmitter *submitter = nullptr);
    virtual ~KorvoSenderDirectory() = default;

    // The secure alias of a user or app id; empty once the session's crypto
    // context is gone.
    virtual QString secureAlias(const QString &text) const;
    // The cached user of this secure user alias, or null.
    virtual KorvoUser *cachedSender(const QString &userAlias) const;
    // The user of this server id hash, made when unknown; null when it
    // cannot be made.
    virtual KorvoUser *senderForIdHash(const QString &idHash) const;
    // Ties the record to its sender and the sender's device.
    virtual void attachSender(KorvoInbox &record, KorvoUser *sender) const;
    // True when the sender must be validated before the record is read:
    // the device is unknown, or a room holds another signing key for the
    // sender (then *roomKey is set).
    virtual bool needsValidation(const KorvoInbox &record, bool *roomKey) const;
    // The sender's name for logs.
    virtual QString senderName(KorvoUser *sender) const;
    // Submits the request to the task service after delayMs; false when
    // nothing takes it (the caller still owns it then).
    virtual bool submit(KorvoRequestContext *context, int delayMs);

private:
    KorvoTaskSubmitter *m_submitter = nullptr;
};

} // namespace KorvoCore
