#include "formats/TextContent.h"

#include "formats/MessageBodyCodec.h"

#include "MessageBody.pb.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace TextContent {

namespace {

std::string s(const QString &value) { return value.toStdString(); }
QString q(const std::string &value) { return QString::fromStdString(value); }

void writeButtons(MessageBody_Text *text, const QVector<Button> &buttons)
{
    if (buttons.isEmpty())
        return;
    MessageBody_Text_ButtonMsg *msg = text->mutable_buttons();
    for (const Button &b : buttons) {
        MessageBody_Text_ButtonMsg_Button out;
        if (b.kind == QLatin1String("message")) {
            auto *m = out.mutable_msgbutton();
            if (!b.text.isEmpty())
                m->set_text(s(b.text));
            m->set_message(s(b.value));
        } else if (b.kind == QLatin1String("url")) {
            auto *u = out.mutable_urlbutton();
            if (!b.text.isEmpty())
                u->set_text(s(b.text));
            u->set_url(s(b.value));
        } else if (b.kind == QLatin1String("location")) {
            auto *l = out.mutable_locationbutton();
            if (!b.text.isEmpty())
                l->set_text(s(b.text));
            const int type = MessageBody_Text_ButtonMsg::ButtonLocationType_IsValid(b.locationType)
                                 ? b.locationType : 0;
            l->set_type(static_cast<MessageBody_Text_ButtonMsg::ButtonLocationType>(type));
        } else if (b.kind == QLatin1String("dm")) {
            auto *d = out.mutable_dmbutton();
            if (!b.text.isEmpty())
                d->set_text(s(b.text));
            d->set_idhash(s(b.idHash));
            d->set_useralias(s(b.userAlias));
            if (!b.msgToDM.isEmpty())
                d->set_msgtodm(s(b.msgToDM));
            if (!b.msgToSend.isEmpty())
                d->set_msgtosend(s(b.msgToSend));
        } else {
            continue;
        }
        if (b.preferred)
            out.set_preferred(true);
        *msg->add_button() = std::move(out);
    }
}

void writeTable(MessageBody_Text *text, const Table &table)
{
    if (table.name.isEmpty() || table.firstColumnName.isEmpty() || table.rows.isEmpty())
        return;
    MessageBody_Text_TableMeta *meta = text->mutable_tablemeta();
    meta->set_name(s(table.name));
    meta->set_firstcolumnname(s(table.firstColumnName));
    if (!table.secondColumnName.isEmpty())
        meta->set_secondcolumnname(s(table.secondColumnName));
    if (!table.actionColumnName.isEmpty())
        meta->set_actioncolumnname(s(table.actionColumnName));
    for (const TableRow &row : table.rows) {
        MessageBody_Text_TableItem *item = meta->add_items();
        if (!row.firstColumnValue.isEmpty())
            item->set_firstcolumnvalue(s(row.firstColumnValue));
        if (!row.secondColumnValue.isEmpty())
            item->set_secondcolumnvalue(s(row.secondColumnValue));
        if (!row.response.isEmpty())
            item->set_response(s(row.response));
    }
}

void writeMentions(MessageBody_Text *text, const Fields &fields)
{
    for (const Mention &m : fields.mentions) {
        QString userid = m.idHash;
        if (userid.isEmpty()) {
            if (!fields.mentionsEveryone)
                continue;
            userid = QStringLiteral("@all");
        }
        MessageBody_Text_MentionMsg *out = text->add_mentionlist();
        out->set_startindex(m.start);
        out->set_endindex(m.end);
        out->set_userid(s(userid));
    }
}

void writeLinks(MessageBody_Text *text, const QVector<LinkInfo> &links)
{
    for (const LinkInfo &link : links) {
        if (link.url.isEmpty())
            continue;
        Link *out = text->add_links();
        out->set_url(s(link.url));
        if (!link.description.isEmpty())
            out->set_description(s(link.description));
        if (!link.pageTitle.isEmpty())
            out->set_pagetitle(s(link.pageTitle));
        if (!link.imageUrl.isEmpty())
            out->set_imageurl(s(link.imageUrl));
        if (!link.favIconUrl.isEmpty())
            out->set_faviconurl(s(link.favIconUrl));
    }
}

Button readButton(const MessageBody_Text_ButtonMsg_Button &in)
{
    Button b;
    b.preferred = in.preferred();
    switch (in.content_case()) {
    case MessageBody_Text_ButtonMsg_Button::kUrlButton:
        b.kind = QStringLiteral("url");
        b.text = q(in.urlbutton().text());
        b.value = q(in.urlbutton().url());
        break;
    case MessageBody_Text_ButtonMsg_Button::kMsgButton:
        b.kind = QStringLiteral("message");
        b.text = q(in.msgbutton().text());
        b.value = q(in.msgbutton().message());
        break;
    case MessageBody_Text_ButtonMsg_Button::kLocationButton:
        b.kind = QStringLiteral("location");
        b.text = q(in.locationbutton().text());
        b.locationType = in.locationbutton().type();
        break;
    case MessageBody_Text_ButtonMsg_Button::kDmButton:
        b.kind = QStringLiteral("dm");
        b.text = q(in.dmbutton().text());
        b.idHash = q(in.dmbutton().idhash());
        b.userAlias = q(in.dmbutton().useralias());
        b.msgToDM = q(in.dmbutton().msgtodm());
        b.msgToSend = q(in.dmbutton().msgtosend());
        break;
    default:
        break;
    }
    return b;
}

} // namespace

void write(MessageBody *body, const Fields &fields, const QString &vGroupID)
{
    MessageBody_Text *text = nullptr;
    if (!fields.editedMessageId.isEmpty()) {
        MessageBody_EditContent *edit = body->mutable_editcontent();
        edit->set_messageid(s(fields.editedMessageId));
        text = edit->mutable_text();
        body->set_edittimestamp(0);
        body->set_iscontentedited(true);
    } else {
        text = body->mutable_text();
    }
    if (!fields.inReplyTo.isEmpty())
        body->set_inreplyto(s(fields.inReplyTo));
    if (fields.isFileCaption)
        body->set_isfilecaption(true);
    if (!fields.captionForMsgId.isEmpty())
        body->set_captionformsgid(s(fields.captionForMsgId));

    writeButtons(text, fields.buttons);
    writeTable(text, fields.table);
    for (const Cut &cut : fields.cuts) {
        MessageBody_Text_TextCut *out = text->add_textcut();
        out->set_startindex(cut.start);
        out->set_endindex(cut.end);
    }
    if (MessageBodyCodec::isRoomOrGroup(vGroupID))
        writeMentions(text, fields);
    writeLinks(text, fields.links);
    text->set_text(s(fields.text));
    text->set_markdownversion(fields.markdownVersion);
}

QString capped(const QString &text)
{
    if (text.size() <= kMaxLength)
        return text;
    int length = kMaxLength;
    if (text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

QString applyCuts(const QString &text, const QVector<Cut> &cuts)
{
    const auto length = static_cast<quint64>(text.size());
    QVector<Cut> valid;
    for (const Cut &cut : cuts) {
        if (cut.start <= cut.end && cut.end <= length) {
            valid << cut;
        } else {
            qWarning().nospace() << "Invalid TextCut values: startindex()=" << cut.start
                                 << ", endindex()=" << cut.end;
        }
    }
    std::stable_sort(valid.begin(), valid.end(),
                     [](const Cut &a, const Cut &b) { return a.start > b.start; });
    QString out = text;
    for (const Cut &cut : valid) {
        if (cut.start >= static_cast<quint64>(out.size()))
            continue;
        out.remove(static_cast<int>(cut.start), static_cast<int>(cut.end - cut.start + 1));
    }
    return out;
}

View read(const MessageBody_Text &text, const std::function<bool(const QString &)> &isKnownUser)
{
    View view;
    QString display = capped(q(text.text()));

    for (const MessageBody_Text_MentionMsg &m : text.mentionlist()) {
        Mention mention{m.startindex(), m.endindex(), q(m.userid()), false};
        if (mention.idHash == QLatin1String("@all") || mention.idHash == QLatin1String("all")) {
            mention.idHash.clear();
            mention.everyone = true;
        } else if (!isKnownUser || !isKnownUser(mention.idHash)) {
            continue;
        }
        view.mentions << mention;
    }

    QVector<Cut> cuts;
    for (const MessageBody_Text_TextCut &cut : text.textcut())
        cuts << Cut{cut.startindex(), cut.endindex()};
    view.displayText = applyCuts(display, cuts);

    if (text.has_buttons()) {
        for (const auto &button : text.buttons().button()) {
            if (button.content_case() != MessageBody_Text_ButtonMsg_Button::CONTENT_NOT_SET)
                view.buttons << readButton(button);
        }
    }
    if (text.has_tablemeta()) {
        const MessageBody_Text_TableMeta &meta = text.tablemeta();
        Table table{q(meta.name()), q(meta.firstcolumnname()), q(meta.secondcolumnname()),
                    q(meta.actioncolumnname()), {}};
        for (const MessageBody_Text_TableItem &item : meta.items())
            table.rows << TableRow{q(item.firstcolumnvalue()), q(item.secondcolumnvalue()), q(item.response())};
        view.table = table;
    }
    if (text.has_linkimagemeta()) {
        const LinkImageMeta &meta = text.linkimagemeta();
        view.linkImage = LinkImageRef{q(meta.guid()), QByteArray::fromStdString(meta.key()),
                                      q(meta.filehash()), q(meta.domain())};
    }
    for (const Link &link : text.links()) {
        const QString url = q(link.url());
        if (!view.displayText.contains(url, Qt::CaseSensitive))
            continue;
        view.links << LinkInfo{url, q(link.description()), q(link.pagetitle()), q(link.sitename()),
                               q(link.imageurl()), q(link.faviconurl())};
    }
    return view;
}

QVector<Mention> listMentions(const QString &text, const QVector<Mention> &mentions)
{
    QVector<Mention> out;
    const auto length = static_cast<quint64>(text.size());
    for (const Mention &m : mentions) {
        if (m.start >= m.end || m.end > length)
            continue;
        const bool duplicate = std::any_of(out.cbegin(), out.cend(), [&](const Mention &o) {
            return o.start == m.start && o.end == m.end && o.idHash == m.idHash && o.everyone == m.everyone;
        });
        if (!duplicate)
            out << m;
    }
    return out;
}

QString mentionLabel(const QString &text, const Mention &mention)
{
    const auto length = static_cast<quint64>(text.size());
    if (mention.start >= mention.end || mention.end > length)
        return {};
    return text.mid(static_cast<int>(mention.start), static_cast<int>(mention.end - mention.start));
}

std::optional<QUrl> openableButtonUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return parsed;
}

bool buttonNeedsConfirmation(const Button &button)
{
    return button.text != button.value;
}

QString buttonConfirmationText(const QUrl &url)
{
    return QCoreApplication::translate("MessageBody", "Open this link?\n%1")
        .arg(url.toString(QUrl::FullyEncoded));
}

} // namespace TextContent
