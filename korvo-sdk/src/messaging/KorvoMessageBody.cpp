// Decoding a message's stored body into its working state and display texts.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"

#include "MessageBody.pb.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoMessageList.h"
#include "database/KorvoNotifyList.h"
#include "formats/DecryptionPlaceholder.h"
#include "formats/FileAttachment.h"
#include "formats/MessageBodyCodec.h"
#include "formats/TextContent.h"
#include "process/KorvoLog.h"

#include <QCoreApplication>
#include <QDebug>

#include <atomic>

#include <algorithm>

namespace KorvoCore {

namespace {

constexpr qint32 kOneYearSeconds = 31536000;
constexpr qint32 kReadReceiptType = 9200;
constexpr qint32 kIdentityWarningType = 5000;
constexpr qint32 kDecryptErrorType = -1000;

QString q(const std::string &value)
{
    return QString::fromStdString(value);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("KorvoMessage", text);
}

KorvoUser *asUser(KorvoDBObject *object)
{
    return qobject_cast<KorvoUser *>(object);
}

} // namespace

namespace {
std::atomic<const KorvoMessageServices *> g_installedServices{nullptr};
}

void KorvoMessage::setServices(const KorvoMessageServices *installed)
{
    g_installedServices.store(installed);
}

const KorvoMessageServices *KorvoMessage::services() const
{
    if (const KorvoMessageServices *own = session ? session->services() : nullptr)
        return own;
    return g_installedServices.load();
}

bool KorvoMessage::isSelfSent() const
{
    KorvoUser *self = session ? asUser(session->selfUser()) : nullptr;
    return self && !senderUserID.isEmpty() && senderUserID == self->userIDHash;
}

QString KorvoMessage::senderDisplayName() const
{
    KorvoUser *user = asUser(senderUser);
    if (!user && !senderUserID.isEmpty())
        user = asUser(KorvoDBCaches::userList()->findItem(senderUserID));
    return user ? user->displayName(true) : QString();
}

// ---- the decoder ----

void KorvoMessage::initializeFromCachedData(bool save, bool compose)
{
    if (bodyData.isEmpty())
        return;
    messageBody->Clear();
    bodyParsed = messageBody->ParseFromArray(bodyData.constData(), int(bodyData.size()));
    if (!bodyParsed) {
        qWarning() << "KORVO MESSAGE: Error - Protocol Buffer Parsing Error.";
        return;
    }
    isForwarded = messageBody->has_forwardmessage();
    const MessageBody &body = *messageBody;
    const auto takeReplyTo = [this, &body] {
        if (body.has_inreplyto()) {
            inReplyTo = q(body.inreplyto());
            dirty = true;
        }
    };

    switch (body.content_case()) {
    case MessageBody::kText: {
        takeReplyTo();
        if (body.has_isfilecaption() && body.isfilecaption()) {
            isHidden = true;
            fieldRecord.isFileCaption = true;
            dirty = true;
        }
        if (body.has_captionformsgid())
            fieldRecord.captionForMsgId = q(body.captionformsgid());
        rebuildReactionList();
        const MessageBody_Text &textMessage = body.text();
        QString text = readTextAndMentions(textMessage, isInbox() || !isRead, fieldRecord);
        isContentEdited = body.iscontentedited();
        editTimestamp = qint64(body.edittimestamp());
        dirty = true;
        if (textMessage.textcut_size() > 0)
            text = applyTextCuts(text, textMessage);
        if (text != bodyText) {
            bodyText = text;
            if (save) {
                dirty = true;
                this->save();
            }
        }
        readButtons(textMessage, fieldRecord);
        if (textMessage.has_tablemeta())
            readTable(textMessage, fieldRecord);
        if ((state == Undownloaded || state == Downloaded || state == Sent) && body.has_senttimestamp()) {
            origSendTimestamp = body.senttimestamp() * 1000000ULL;
            updateDelayedFlag();
        }
        readLinks(textMessage);
        break;
    }
    case MessageBody::kKeyVerify: {
        if (!compose || !bodyText.isEmpty())
            break;
        QString other;
        if (KorvoConvo *c = qobject_cast<KorvoConvo *>(convo)) {
            if (KorvoUser *first = c->memberAt(0)) {
                other = first->displayName(true);
            } else {
                qCritical().noquote() << "KORVO MESSAGE: Error - empty all users for"
                                      << (KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID);
            }
        }
        const QString text = services() ? services()->keyVerificationText(body, senderDisplayName(), other, isInbox())
                                        : QString();
        if (!text.isNull())
            setBodyText(text, true, true);
        break;
    }
    case MessageBody::kControl: {
        takeReplyTo();
        if (body.has_ishidden()) {
            isHidden = body.ishidden();
            dirty = true;
            if (isHidden)
                qDebug().noquote() << "HIDDEN CONTROL MESSAGE (initializeFromCachedData): " + msgTypeToString(type);
        }
        if (!compose || !bodyText.isEmpty() || !services())
            break;
        const QString text = services()->controlText(body, vGroupID, senderUser);
        if (!text.isNull())
            setBodyText(text, true, true);
        break;
    }
    case MessageBody::kFile: {
        takeReplyTo();
        fileEntries.clear();
        FileInfo entry;
        entry.fromFileBody(body.file());
        fileEntries << entry;
        dirty = true;
        msgFileName = FileAttachment::safeFileName(fileEntries.first().name);
        if (fileEntries.first().tdfTags != fileTags)
            fileTags = fileEntries.first().tdfTags;
        if (!bodyText.isEmpty()) {
            bodyText.clear();
            if (save) {
                dirty = true;
                this->save();
            }
        }
        if ((state == Undownloaded || state == Downloaded || state == Sent) && body.has_senttimestamp()) {
            origSendTimestamp = body.senttimestamp() * 1000000ULL;
            updateDelayedFlag();
        }
        break;
    }
    case MessageBody::kCallmessage: {
        if (!compose || !bodyText.isEmpty() || !services())
            break;
        const QString text = services()->callText(body, senderUser, convo);
        if (!text.isNull())
            setBodyText(text, true, true);
        break;
    }
    case MessageBody::kLocation:
        takeReplyTo();
        rebuildReactionList();
        posLatitude = body.location().latitude();
        posLongitude = body.location().longitude();
        locationShareExpiration = body.location().shareexpiration();
        editTimestamp = qint64(body.edittimestamp());
        isContentEdited = false;
        dirty = true;
        setBodyText(tr("I sent my location:"), false, save);
        break;
    case MessageBody::kEdit:
    case MessageBody::kReactionMessage:
    case MessageBody::kEditContent:
    case MessageBody::kReadReceiptStatusMessage:
        break;
    case MessageBody::kDecryptionError:
        setBodyText(DecryptionPlaceholder::displayText(body, senderDisplayName()), false, save);
        break;
    default:
        qWarning().noquote() << "KORVO MESSAGE: Error - Protocol Buffer Unknown Message Type. Type ="
                             << int(body.content_case());
        break;
    }
    QHash<KorvoDBObject *, qint32> noCodes;
    syncUploadErrors(noCodes);
}

QString KorvoMessage::readTextAndMentions(const MessageBody_Text &textMessage, bool processMentions,
                                          KorvoMessageFieldRecord &fields) const
{
    if (processMentions) {
        KorvoDBObject *self = session ? session->selfUser() : nullptr;
        for (int i = textMessage.mentionlist_size() - 1; i >= 0; --i) {
            const MessageBody_Text_MentionMsg &entry = textMessage.mentionlist(i);
            KorvoMessageMention mention;
            mention.start = qint32(entry.startindex());
            mention.stop = qint32(entry.endindex());
            const QString userId = q(entry.userid());
            if (userId == QLatin1String("@all") || userId == QLatin1String("all")) {
                mention.mentionAll = true;
                fields.addMention(mention);
                continue;
            }
            KorvoUser *user = KorvoUser::cachedUserForServerIdHash(userId);
            if (!user)
                continue;
            mention.user = user;
            mention.isSelf = self && user == self;
            fields.addMention(mention);
        }
    }
    return TextContent::capped(q(textMessage.text()));
}

QString KorvoMessage::applyTextCuts(const QString &text, const MessageBody_Text &textMessage)
{
    QList<QPair<quint64, quint64>> cuts;
    const quint64 length = quint64(text.size());
    for (const MessageBody_Text_TextCut &cut : textMessage.textcut()) {
        if (cut.startindex() <= cut.endindex() && cut.endindex() <= length) {
            cuts.append({cut.startindex(), cut.endindex()});
        } else {
            qWarning().nospace() << "Invalid TextCut values: startindex()=" << cut.startindex()
                                 << ", endindex()=" << cut.endindex();
        }
    }
    std::stable_sort(cuts.begin(), cuts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QString result = text;
    for (const auto &cut : cuts) {
        const qsizetype start = qsizetype(cut.first);
        result.remove(start, qsizetype(cut.second - cut.first + 1));
    }
    return result;
}

void KorvoMessage::readButtons(const MessageBody_Text &textMessage, KorvoMessageFieldRecord &fields)
{
    if (!textMessage.has_buttons())
        return;
    for (const MessageBody_Text_ButtonMsg_Button &button : textMessage.buttons().button()) {
        const bool preferred = button.has_preferred() && button.preferred();
        switch (button.content_case()) {
        case MessageBody_Text_ButtonMsg_Button::kMsgButton:
            fields.addButton(QStringLiteral("message"), q(button.msgbutton().text()), q(button.msgbutton().message()),
                             0, preferred, {}, {}, {}, {});
            break;
        case MessageBody_Text_ButtonMsg_Button::kLocationButton:
            fields.addButton(QStringLiteral("location"), q(button.locationbutton().text()), QString(),
                             qint32(button.locationbutton().type()), preferred, {}, {}, {}, {});
            break;
        case MessageBody_Text_ButtonMsg_Button::kDmButton: {
            const MessageBody_Text_ButtonMsg_ButtonDM &dm = button.dmbutton();
            fields.addButton(QStringLiteral("dm"), q(dm.text()), QString(), 0, preferred, q(dm.msgtodm()),
                             q(dm.msgtosend()), q(dm.idhash()), q(dm.useralias()));
            break;
        }
        case MessageBody_Text_ButtonMsg_Button::kUrlButton:
            fields.addButton(QStringLiteral("url"), q(button.urlbutton().text()), q(button.urlbutton().url()), 0,
                             preferred, {}, {}, {}, {});
            break;
        default:
            break;
        }
    }
}

void KorvoMessage::readTable(const MessageBody_Text &textMessage, KorvoMessageFieldRecord &fields)
{
    const MessageBody_Text_TableMeta &meta = textMessage.tablemeta();
    fields.table.name = q(meta.name());
    fields.table.firstColumnName = q(meta.firstcolumnname());
    fields.table.secondColumnName = q(meta.secondcolumnname());
    fields.table.actionColumnName = q(meta.actioncolumnname());
    fields.table.items.clear();
    for (const MessageBody_Text_TableItem &item : meta.items())
        fields.addTableItem(q(item.firstcolumnvalue()), q(item.secondcolumnvalue()), q(item.response()));
}

void KorvoMessage::readLinks(const MessageBody_Text &textMessage)
{
    if (textMessage.has_linkimagemeta()) {
        const LinkImageMeta &meta = textMessage.linkimagemeta();
        fieldRecord.linkImageGuid = q(meta.guid());
        fieldRecord.linkImageKey = QByteArray::fromStdString(meta.key());
        fieldRecord.linkImageFileHash = q(meta.filehash());
        fieldRecord.linkImageDomain = q(meta.domain());
    }
    QList<KorvoLinkInfo> found;
    for (const Link &link : textMessage.links()) {
        const QString url = q(link.url());
        if (!bodyText.contains(url, Qt::CaseSensitive))
            continue;
        KorvoLinkInfo info;
        info.url = url;
        info.siteName = q(link.sitename());
        info.pageTitle = q(link.pagetitle());
        info.description = q(link.description());
        info.imageUrl = q(link.imageurl());
        info.favIconUrl = q(link.faviconurl());
        found << info;
    }
    if (!found.isEmpty())
        fieldRecord.links = found;
}

void KorvoMessage::updateDelayedFlag()
{
    isDelayed = origSendTimestamp != 0 && qint64(timestamp) - qint64(origSendTimestamp / 1000000ULL) >= 60;
}

// ---- display texts of control messages ----

quint32 KorvoMessage::settingsChangeMask() const
{
    return bodyParsed ? settingsChangeMask(*messageBody) : 0;
}

quint32 KorvoMessage::settingsChangeMask(const MessageBody &body)
{
    if (body.content_case() != MessageBody::kControl || !body.control().has_update()
        || !body.control().update().has_settings())
        return 0;
    quint32 mask = 0;
    for (int change : body.control().update().changes()) {
        switch (change) {
        case MessageBody_Control_Settings::MASTERS: mask |= 1; break;
        case MessageBody_Control_Settings::TTL: mask |= 2; break;
        case MessageBody_Control_Settings::TITLE: mask |= 4; break;
        case MessageBody_Control_Settings::DESC: mask |= 8; break;
        case MessageBody_Control_Settings::MEETINGINFO: mask |= 16; break;
        case MessageBody_Control_Settings::BOR: mask |= 32; break;
        case MessageBody_Control_Settings::FILEVAULT: mask |= 64; break;
        default: break;
        }
    }
    return mask;
}

QString KorvoMessage::controlMessageText(const QString &senderName) const
{
    const int convoType = KorvoConvo::convoTypeForVGroupID(vGroupID);
    if (convoType == 0)
        return QString();
    const QString kind = convoType == 1 ? tr("room") : tr("group");
    const bool named = !senderName.isEmpty();
    switch (type) {
    case 4001:
        if (!named)
            return tr("Created the %1").arg(kind);
        return convoType == 1 ? tr("%1 created the room").arg(senderName) : tr("%1 created the group").arg(senderName);
    case 4002:
        return named ? tr("%1 changed %2 members.").arg(senderName, kind) : tr("Changed %1 members.").arg(kind);
    case 4003:
        return named ? tr("%1 left the %2.").arg(senderName, kind) : tr("Left the %1.").arg(kind);
    case 4004: {
        const quint32 mask = settingsChangeMask();
        if (mask & 1) {
            // The impersonal moderators text fills only its %2.
            return named ? tr("%1 changed %2 moderators.").arg(senderName, kind)
                         : tr("Changed %2 moderators.").replace(QLatin1String("%2"), kind);
        }
        if (mask & 64)
            return named ? tr("%1 updated saved items.").arg(senderName) : savedItemsText(*messageBody);
        return named ? tr("%1 changed %2 settings.").arg(senderName, kind) : tr("Changed %1 settings.").arg(kind);
    }
    case 4005:
        return named ? tr("%1 has deleted this %2.").arg(senderName, kind) : tr("Deleted this %1.").arg(kind);
    default:
        return QString();
    }
}

QString KorvoMessage::folderNameFromPath(const QString &path)
{
    if (path == QLatin1String("/"))
        return QString();
    return path.split(QLatin1Char('/'), Qt::KeepEmptyParts).last();
}

QString KorvoMessage::savedItemsText(const MessageBody &body)
{
    const QString fallback = tr("Updated saved items.");
    if (body.content_case() != MessageBody::kControl || !body.control().has_update()
        || !body.control().update().has_filevaultinfo() || body.control().update().filevaultinfo().action_size() == 0)
        return fallback;
    const auto &action = body.control().update().filevaultinfo().action(0);
    qDebug().noquote() << MessageBodyCodec::redactedDump(action);
    using A = MessageBody_Control_FileMgtAction;
    const int kind = action.action();
    const int target = action.target();
    const QString name = q(action.name());
    const QString folder = folderNameFromPath(q(action.path()));
    const int impacted = action.impactedfile_size();
    const bool inFolder = !folder.isEmpty();
    if (kind == A::CREATE && target == A::FOLDER)
        return inFolder ? tr("Created %1 folder in %2 folder").arg(name, folder) : tr("Created %1 folder").arg(name);
    if (kind == A::UPLOAD && target == A::FILE)
        return inFolder ? tr("Uploaded %1 to %2 folder").arg(name, folder) : tr("Uploaded %1").arg(name);
    if (kind == A::SAVE && target == A::FILE)
        return tr("Saved file %1 from messages").arg(name);
    if (kind == A::RENAME && (target == A::FOLDER || target == A::FILE))
        return tr("Renamed %1 to %2").arg(q(action.oldname()), name);
    if (kind == A::MOVE && target == A::FILE)
        return inFolder ? tr("Moved %1 to %2 folder").arg(name, folder) : tr("Moved %1 to Files").arg(name);
    if (kind == A::MOVE && target == A::FOLDER)
        return inFolder ? tr("Moved %1 folder to %2 folder").arg(name, folder) : tr("Moved %1 folder to Files").arg(name);
    if (kind == A::DELETE && target == A::FILE)
        return inFolder ? tr("Deleted %1 in %2 folder").arg(name, folder) : tr("Deleted %1").arg(name);
    if (kind == A::DELETE && target == A::FOLDER && impacted == 0)
        return inFolder ? tr("Deleted %1 folder in %2").arg(name, folder) : tr("Deleted %1 folder").arg(name);
    if (kind == A::DELETE && target == A::FOLDER && impacted == 1) {
        return inFolder ? tr("Deleted %1 folder and all of its contents in %2").arg(name, folder)
                        : tr("Deleted %1 folder and all of its contents").arg(name);
    }
    return fallback;
}

// ---- loading payloads ----

bool KorvoMessage::loadMlsPayload(const QByteArray &payload, qint32 newTtl, qint32 newBor)
{
    if (type == 0) {
        qCritical() << "MLS PAYLOAD: Unsupported message type.";
        return false;
    }
    if (payload.isEmpty()) {
        qCritical() << "MLS PAYLOAD: Invalid/empty message payload.";
        return false;
    }
    msgClass = msgClassForType(type);
    decodeMode = 2;
    ttl = newTtl;
    bor = newBor;
    destructTime = ttl != 0 ? timestamp + ttl : 0;
    bodyData = payload;
    isSyncedOutbox = isSelfSent();
    state = Downloaded;
    dirty = true;
    initializeFromCachedData(true, isRoomControlMsgType(type, false) || type == kIdentityWarningType);
    return true;
}

bool KorvoMessage::setPlainPayload(const QByteArray &data)
{
    if (data.isEmpty()) {
        qCritical() << "Message is missing required information";
        return false;
    }
    ttl = kOneYearSeconds;
    bor = 0;
    destructTime = timestamp + kOneYearSeconds;
    bodyData = data;
    isSyncedOutbox = isSelfSent();
    if (type == kReadReceiptType && isSyncedOutbox) {
        // Our own read receipts from another device only move read marks.
        if (deleted)
            return true;
        if (convo && !isInbox()) {
            if (removalReason.isEmpty())
                removalReason = QStringLiteral("other");
            if (KorvoMessageList *list = services() ? services()->messageList(convo) : nullptr)
                list->removeItem(msgId());
        }
        purge(true);
        return true;
    }
    initializeFromCachedData(true, false);
    return true;
}

bool KorvoMessage::makeDecryptionErrorPlaceholder(const std::optional<KeyRecord> &keyPair,
                                                  const QString &debugText)
{
    if (vGroupID.isEmpty()) {
        qWarning() << "DECRYPTION ERROR: Cannot create placeholder for decryption error, vgroupID is empty.";
        return false;
    }
    DecryptionPlaceholder::Input input;
    input.vGroupID = vGroupID;
    input.messageType = type;
    input.failureText = debugText;
    if (keyPair)
        input.key = DecryptionPlaceholder::KeyRecord{keyPair->keyId, keyPair->isFallback};
    if (convo && session && services())
        input.appId = services()->ownAppId();
    type = kDecryptErrorType;
    msgClass = 0;
    ttl = 0;
    bor = 0;
    destructTime = 0;
    isSyncedOutbox = isSelfSent();
    const std::optional<MessageBody> body = DecryptionPlaceholder::build(input);
    bool ok = body.has_value();
    bodyData = ok ? MessageBodyCodec::serialize(*body, &ok) : QByteArray();
    if (!ok) {
        qDebug() << "EDIT MESSAGE: Error - Failed to Serialize Message:\n" << "<redacted>";
        bodyData.clear();
    }
    initializeFromCachedData(true, false);
    return true;
}

QString KorvoMessage::logDescription() const
{
    QString text = QStringLiteral("{ msgType:") + msgTypeToString(type) + QStringLiteral(", ");
    if (!KorvoLog::redactUserData()) {
        if (!msgID.isEmpty())
            text += QStringLiteral("msgId:") + msgID + QStringLiteral(", ");
        if (KorvoApp *app = qobject_cast<KorvoApp *>(senderApp))
            text += QStringLiteral("appId:") + app->appIDHash + QStringLiteral(", ");
        if (!vGroupID.isEmpty())
            text += QStringLiteral("vgrpId:") + vGroupID + QStringLiteral(", ");
    }
    return text + QStringLiteral("srvMSN:") + QString::number(serverMSN) + QStringLiteral(" }");
}

} // namespace KorvoCore
