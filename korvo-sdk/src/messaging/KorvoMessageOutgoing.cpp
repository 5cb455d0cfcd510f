// Bodies of outgoing messages: building, serialising, replacing, links and
// the upload errors of recipients the send could not reach.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"

#include "MessageBody.pb.h"
#include "formats/MessageBodyCodec.h"
#include "formats/MessageEnvelope.h"
#include "formats/TextContent.h"
#include "formats/UploadErrorList.h"
#include "process/KorvoLog.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <string>

namespace KorvoCore {

namespace {

// The characters a link may hold and end with. Beside ASCII the ranges run
// up to U+2027 and from U+2030 to U+2713; a link never ends before a quote
// (straight or curly) or a closing brace.
QString linkBody()
{
    return QStringLiteral("[a-zA-Z0-9+=!-+\\/-\u2027\u2030-\u2713\\-,.]*(?![\"\u201C\u201D}])"
                          "[a-zA-Z0-9+=!-+\\/-\u2027\u2030-\u2713\\-]");
}

const QRegularExpression &markdownLinkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\[([^\\r\\n\\]]+)\\]\\((https?:\\/\\/") + linkBody() + QStringLiteral(")\\)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &httpsLinkPattern()
{
    static const QRegularExpression pattern(QStringLiteral("https:\\/\\/") + linkBody(),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool bracketsBalance(const QString &text)
{
    QList<QChar> stack;
    const auto opener = [](QChar c) -> QChar {
        return c == QLatin1Char(')') ? QLatin1Char('(') : c == QLatin1Char(']') ? QLatin1Char('[') : QLatin1Char('{');
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            stack << c;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (!stack.isEmpty() && stack.last() == opener(c))
                stack.removeLast();
            else
                stack << c;
        }
    }
    return stack.isEmpty();
}

TextContent::Fields writerFields(const QString &text, const KorvoMessageFieldRecord &record, bool withLinks)
{
    TextContent::Fields f;
    f.text = text;
    f.markdownVersion = record.markdownVersion;
    f.inReplyTo = record.inReplyTo;
    if (record.isEdit)
        f.editedMessageId = record.editedMessageId;
    f.isFileCaption = record.isFileCaption;
    f.captionForMsgId = record.captionForMsgId;
    for (const KorvoMessageButton &b : record.buttons) {
        f.buttons.append(TextContent::Button{b.kind, b.text, b.value, b.locationType, b.preferred, b.idHash,
                                             b.userAlias, b.msgToDM, b.msgToSend});
    }
    f.table.name = record.table.name;
    f.table.firstColumnName = record.table.firstColumnName;
    f.table.secondColumnName = record.table.secondColumnName;
    f.table.actionColumnName = record.table.actionColumnName;
    for (const KorvoMessageTableItem &item : record.table.items)
        f.table.rows.append(TextContent::TableRow{item.firstColumnValue, item.secondColumnValue, item.response});
    for (const auto &cut : record.textCuts)
        f.cuts.append(TextContent::Cut{cut.first, cut.second});
    for (const KorvoMessageMention &m : record.mentions) {
        TextContent::Mention mention;
        mention.start = quint64(qMax(m.start, 0));
        mention.end = quint64(qMax(m.stop, 0));
        if (KorvoUser *user = qobject_cast<KorvoUser *>(m.user))
            mention.idHash = user->serverIdHash();
        else if (m.user)
            continue; // a user record that cannot name itself is not sent
        f.mentions.append(mention);
    }
    f.mentionsEveryone = record.mentionsAll;
    if (withLinks) {
        for (const KorvoLinkInfo &link : record.links) {
            f.links.append(TextContent::LinkInfo{link.url, link.description, link.pageTitle, link.siteName,
                                                 link.imageUrl, link.favIconUrl});
        }
    }
    return f;
}

} // namespace

MessageBody &KorvoMessage::buildMessageBody(const KorvoMessageSession *session, MessageBody &body,
                                            const QString &text, KorvoDBObject *convo,
                                            const KorvoMessageFieldRecord &record)
{
    KorvoConvo *conversation = qobject_cast<KorvoConvo *>(convo);
    const QString vGroupID = conversation ? conversation->vGroupID : QString();
    TextContent::write(&body, writerFields(text, record, conversation != nullptr), vGroupID);

    KorvoUser *self = session ? qobject_cast<KorvoUser *>(session->selfUser()) : nullptr;
    const QString senderUserId = self ? self->userId() : QString();
    if (!conversation) {
        body.set_senderusername(senderUserId.toStdString());
        return body;
    }
    std::optional<MessageEnvelope::Party> other;
    if (MessageBodyCodec::isOneToOne(vGroupID)) {
        KorvoUser *first = conversation->memberAt(0);
        if (!first) {
            qCritical().noquote() << "KORVO MESSAGE: Error - empty all users for"
                                  << (KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID);
            body.set_senderusername(senderUserId.toStdString());
            return body;
        }
        other = MessageEnvelope::Party{first->userId(), first->serverIdHash()};
    }
    MessageEnvelope::fill(&body, senderUserId, vGroupID, other);
    return body;
}

QByteArray KorvoMessage::serializeBody(MessageBody &body)
{
    std::string scratch;
    QByteArray result;
    if (body.SerializeToString(&scratch)) {
        result = QByteArray(scratch.data(), qsizetype(scratch.size()));
    } else {
        qCritical().noquote() << "SERIALIZE MESSAGE: Error - Failed to Serialize Message:\n"
                                     + MessageBodyCodec::redactedDump(body);
    }
    std::fill(scratch.begin(), scratch.end(), '\0');
    body.Clear();
    return result;
}

bool KorvoMessage::reserializeBody(bool notify, bool doSave)
{
    bool ok = false;
    const QByteArray bytes = MessageBodyCodec::serialize(*messageBody, &ok);
    if (!ok)
        return false;
    bodyData = bytes;
    if (doSave) {
        dirty = true;
        save();
    }
    if (notify)
        notifyChanged();
    return true;
}

void KorvoMessage::setMessageBody(const MessageBody &body, bool reserialize, bool doSave)
{
    messageBody->Clear();
    messageBody->MergeFrom(body);
    if (reserialize) {
        bool ok = false;
        const QByteArray bytes = MessageBodyCodec::serialize(*messageBody, &ok);
        if (ok) {
            bodyData = bytes;
            initializeFromCachedData(false, false);
            notifyChanged();
        }
    }
    dirty = true;
    if (doSave)
        save();
}

void KorvoMessage::setBodyData(const QByteArray &bytes, bool notify, bool doSave)
{
    bodyData = bytes;
    initializeFromCachedData(false, false);
    if (doSave) {
        dirty = true;
        save();
    }
    if (notify)
        notifyChanged();
}

void KorvoMessage::clearBody()
{
    messageBody->Clear();
    bodyData.fill('\0');
}

void KorvoMessage::setFields(const KorvoMessageFieldRecord &record)
{
    fieldRecord = record;
    dirty = true;
}

KorvoMessageFieldRecord KorvoMessage::fieldsWithLinks(const KorvoMessageFieldRecord &record, QString &text) const
{
    text = TextContent::capped(text);
    KorvoMessageFieldRecord result = record;
    if (services() && services()->linkPreviewsAllowed())
        result.links = detectLinks(text);
    return result;
}

QList<KorvoLinkInfo> KorvoMessage::detectLinks(const QString &text) const
{
    QString rewritten = text;
    rewritten.replace(markdownLinkPattern(), QStringLiteral("\\2"));
    QList<KorvoLinkInfo> links;
    QRegularExpressionMatchIterator it = httpsLinkPattern().globalMatch(rewritten);
    while (it.hasNext()) {
        QString url = it.next().captured(0);
        if (url.isEmpty())
            continue;
        if (services() && services()->isUrlDenied(url))
            continue;
        if ((url.endsWith(QLatin1Char(')')) || url.endsWith(QLatin1Char(']'))) && !bracketsBalance(url))
            url.chop(1);
        const bool known = std::any_of(links.cbegin(), links.cend(),
                                       [&url](const KorvoLinkInfo &link) { return link.url == url; });
        if (!known) {
            KorvoLinkInfo link;
            link.url = url;
            links << link;
        }
    }
    return links;
}

bool KorvoMessage::syncUploadErrors(QHash<KorvoDBObject *, qint32> &userCodes)
{
    const QHash<KorvoDBObject *, qint32> codes = std::exchange(userCodes, {});
    if (!invalidUsers.isEmpty() && messageBody->uploaderrors_size() == 0) {
        if (messageBody->content_case() == MessageBody::CONTENT_NOT_SET && !bodyData.isEmpty()) {
            bodyParsed = messageBody->ParseFromArray(bodyData.constData(), int(bodyData.size()));
            if (!bodyParsed)
                qWarning() << "SYNC UPLOAD ERRORS: Error - Protocol Buffer Parsing Error.";
        }
        std::vector<UploadErrorList::FailedRecipient> recipients;
        for (const QPointer<KorvoDBObject> &entry : std::as_const(invalidUsers)) {
            KorvoUser *user = qobject_cast<KorvoUser *>(entry);
            if (!user)
                continue;
            UploadErrorList::FailedRecipient r;
            r.idHash = user->serverIdHash();
            r.inactive = user->isInactive;
            r.noDevices = user->isNoDevices;
            r.suspended = user->isSuspended;
            r.notFederated = user->isNotFederated;
            if (codes.contains(user))
                r.validationCode = codes.value(user);
            recipients.push_back(r);
        }
        UploadErrorList::recordRecipientErrors(messageBody.get(), recipients);
        bool ok = false;
        const QByteArray bytes = MessageBodyCodec::serialize(*messageBody, &ok);
        if (ok) {
            bodyData = bytes;
            dirty = true;
            save();
        }
        return true;
    }
    if (invalidUsers.isEmpty() && messageBody->uploaderrors_size() > 0) {
        for (const QString &hash : UploadErrorList::validationFailedHashes(*messageBody)) {
            if (KorvoUser *user = KorvoUser::userForServerIdHash(hash))
                invalidUsers << user;
        }
        return true;
    }
    return false;
}

} // namespace KorvoCore
