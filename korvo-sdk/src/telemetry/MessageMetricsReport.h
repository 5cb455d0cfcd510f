#pragma once

#include <QString>
#include <QtGlobal>

// The facts of one outgoing message (and of its send) that the message-send
// metrics records report. Filled by the message service from its send
// context or from the stored message.
struct MessageMetricsReport
{
    QString messageId;
    int messageType = 0;
    bool isForwarded = false;
    bool containsReply = false;
    bool containsFileComment = false;
    // The send reached its done state (else it failed).
    bool succeeded = false;
    // The send's last result code.
    int resultCode = 0;
    quint32 failedSendAttempts = 0;
    // Microseconds since the epoch; 0 when the message has none.
    qint64 originalTimestampUs = 0;
    qint64 currentTimestampUs = 0;
    // Milliseconds since the epoch at which the send began; 0 when unknown.
    qint64 sendStartMs = 0;
    // The summary error kind of the message's recorded errors.
    int errorTypeSummary = 0;
};
