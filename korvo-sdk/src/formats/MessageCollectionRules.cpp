#include "formats/MessageCollectionRules.h"

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

quint64 signExtend(qint32 value)
{
    return quint64(qint64(value));
}

} // namespace

MessageCollectionRules::OutboxStatus MessageCollectionRules::outboxStatus(bool inbox,
                                                                          int sendStatus,
                                                                          quint64 retryCount,
                                                                          bool pendingInService)
{
    if (inbox)
        return MessageCollection_MessageMeta::Outbox_Unknown;
    if (sendStatus == SendInProgress || sendStatus == SendInProgressAgain || pendingInService)
        return MessageCollection_MessageMeta::Outbox_Sending;
    if (sendStatus == SendFailed)
        return retryCount > 2 ? MessageCollection_MessageMeta::Outbox_Failed
                              : MessageCollection_MessageMeta::Outbox_Unsent;
    return MessageCollection_MessageMeta::Outbox_Sent;
}

QString MessageCollectionRules::senderHash(const QString &storedSenderName,
                                           const QString &selfUserId, const QString &selfIdHash,
                                           const QString &storedHash)
{
    if (!selfUserId.isEmpty() && storedSenderName == selfUserId)
        return selfIdHash;
    return storedHash;
}

void MessageCollectionRules::fillMeta(const StoredMeta &stored, MessageCollection_MessageMeta *meta)
{
    meta->Clear();
    meta->set_vgroupid(utf8(stored.vGroupID));
    meta->set_senderhash(utf8(stored.senderHash));
    meta->set_isread(stored.isRead);
    meta->set_timestamp(quint64(qint64(stored.seconds) * 1000000 + stored.microseconds));
    meta->set_starred(stored.starred);
    meta->set_destructtime(signExtend(stored.destructTime));
    meta->set_ttl(signExtend(stored.ttl));
    meta->set_bor(signExtend(stored.bor));
    meta->set_rrreceived(stored.rrReceived);
    meta->set_rrtimestamp(signExtend(stored.rrTimestamp));
    meta->set_origsendtimestamp(quint64(stored.origSendTimestamp));
    meta->set_isdelayed(stored.delayed);
    for (const StoredError &e : stored.errors) {
        auto *error = meta->add_korvoerror();
        error->set_msgid(e.rowId);
        error->set_useridhash(utf8(e.userIdHash));
        error->set_errcode(e.errorCode);
        error->set_errorstring(utf8(e.errorText));
    }
    if (!stored.translatedText.isEmpty() || stored.translationErrorId != 0) {
        auto *t = meta->mutable_msgtranslation();
        t->set_translatedtext(utf8(stored.translatedText));
        t->set_sourcelanguage(utf8(stored.sourceLanguage));
        t->set_targetlanguage(utf8(stored.targetLanguage));
        t->set_translationerrorid(stored.translationErrorId);
        t->set_translationerrortext(utf8(stored.translationErrorText));
    }
    meta->set_outbox(!stored.inbox);
    if (!stored.inbox) {
        meta->set_outboxstatus(outboxStatus(false, stored.sendStatus, stored.retryCount,
                                            stored.pendingInService));
        meta->set_retrycount(stored.retryCount);
    }
    meta->set_unacknowledgedsenderror(stored.unacknowledgedSendError);
    meta->set_msgid(utf8(stored.msgId));
    // A stored type outside the known numbering still travels as its number
    // (kept as an unknown enum value), so the reader can tell it apart.
    const auto *typeField = meta->GetDescriptor()->FindFieldByNumber(1);
    meta->GetReflection()->SetEnumValue(meta, typeField, stored.type);
}

MessageBody MessageCollectionRules::itemBody(
    const MessageBody *decoded, const QString &senderUserName, bool hidden, int type,
    const std::function<QString(const QString &)> &aliasToHash)
{
    MessageBody body;
    if (decoded)
        body = *decoded;
    else
        body.set_senderusername(utf8(senderUserName));
    body.set_ishidden(hidden);
    if (type == IdentityWarningType) {
        auto *control = body.mutable_control();  // an empty control when it had none
        if (control->has_identitywarning() && control->identitywarning().has_uname()
            && aliasToHash) {
            const QString hash =
                aliasToHash(QString::fromStdString(control->identitywarning().uname()));
            if (!hash.isEmpty())
                control->mutable_identitywarning()->set_uname(utf8(hash));
        }
    }
    return body;
}

void MessageCollectionRules::rewriteLinkImages(MessageBody *body, int state,
                                               const QString &vGroupID, const QString &msgId)
{
    if (!body || !body->has_text())
        return;
    auto *links = body->mutable_text()->mutable_links();
    const QString prefix =
        QStringLiteral("korvoweb://image/message/%1/%2").arg(vGroupID, msgId);
    for (int i = 0; i < links->size(); ++i) {
        Link *link = links->Mutable(i);
        if (state != StoredLocally) {
            link->set_imageurl("");
            link->set_faviconurl("");
            continue;
        }
        if (!link->imageurl().empty())
            link->set_imageurl(utf8(prefix + QStringLiteral("/image/%1").arg(i)));
        if (!link->faviconurl().empty())
            link->set_faviconurl(utf8(prefix + QStringLiteral("/favicon/%1").arg(i)));
    }
}
