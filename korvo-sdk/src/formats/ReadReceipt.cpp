#include "formats/ReadReceipt.h"

#include "formats/MessageBodyCodec.h"
#include "formats/MessageTypeCode.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace ReadReceipt {

Verdict check(const MessageBody &body, const QString &vGroupID, bool receiptsEnabled)
{
    if (!body.has_readreceiptstatusmessage() || !MessageBodyCodec::isOneToOne(vGroupID) || !receiptsEnabled) {
        qInfo() << "ReadReceipt: Dropping downloaded message";
        return Verdict::Dropped;
    }
    const MessageBody_ReadReceiptStatusMessage &r = body.readreceiptstatusmessage();
    const bool known = r.read_receipt_status() == MessageBody_ReadReceiptStatusMessage::DELIVERED
                    || r.read_receipt_status() == MessageBody_ReadReceiptStatusMessage::READ;
    if (!r.has_read_receipt_status() || !known || !r.has_message_timestamp_secs()
        || !r.has_message_timestamp_usecs() || !r.has_read_receipt_timestamp()) {
        qWarning() << "ReadReceipt: Missing required information in status message. Discarding";
        return Verdict::Incomplete;
    }
    return r.read_receipt_status() == MessageBody_ReadReceiptStatusMessage::READ ? Verdict::Read
                                                                                : Verdict::Delivered;
}

bool selects(const StoredMessage &m, quint64 enabledSinceSecs, quint64 upToSecs)
{
    using namespace MessageTypeCode;
    const bool mine = m.outgoing && (m.sendStatus == 1 || m.sendStatus == 4);
    const bool kind = m.typeCode == MsgType_Text || m.typeCode == MsgType_File_FileShare
                   || m.typeCode == MsgType_Location;
    return mine && kind && !m.alreadyRead && m.timestampSecs >= enabledSinceSecs
        && m.timestampSecs <= upToSecs;
}

} // namespace ReadReceipt
