#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoMessage;

// What the resend manager asks of settings, the runtime and the stored
// messages, answered by the runtime. With none installed automatic resend is
// off.
class KorvoResendHost
{
public:
    virtual ~KorvoResendHost() = default;

    virtual bool autoResendEnabled() const = 0;
    // The maximum age of a resend in minutes.
    virtual int resendPeriodMinutes() const = 0;
    // Unix seconds of the application clock.
    virtual qint64 appClockSeconds() const = 0;
    // The commit worker is idle or its sync ended.
    virtual bool isClientOnline() const = 0;
    // Hands the message to the edit manager's resend; false without one.
    virtual bool resendMessage(KorvoMessage *message) = 0;
    // Rows of failed outgoing messages flagged for resend, newest first:
    // (tMsgID, vGroupID) older than the bound (olderThan) or not.
    virtual QList<QPair<QString, QString>> failedRows(qint64 bound, bool olderThan) const = 0;
    // The conversation, loaded when not cached; null when none.
    virtual KorvoConvo *convoFor(const QString &vGroupID) const = 0;
    // The message of the conversation with this temporary id, or null.
    virtual KorvoMessage *messageFor(KorvoConvo *convo, const QString &tMsgID) const = 0;
    virtual void queueSendCompletedMetric(KorvoMessage *message) const = 0;
    // The conversation's message cache takes the message's server id.
    virtual void rekeyMessage(KorvoMessage *message) const = 0;
};

} // namespace KorvoCore
