#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <optional>

class MessageBody;
class MessageBody_Text;

// Writing and reading the text content of a body: mentions, text cuts,
// buttons, tables and links. Every position counts UTF-16 code units.
namespace TextContent {

// Texts are composed and displayed up to this many characters.
constexpr int kMaxLength = 10000;

struct Button {
    QString kind;  // "url", "message", "location" or "dm" (case-sensitive)
    QString text;
    QString value;  // URL or message to send
    int locationType = 0;
    bool preferred = false;
    QString idHash;
    QString userAlias;
    QString msgToDM;
    QString msgToSend;
};

struct TableRow {
    QString firstColumnValue;
    QString secondColumnValue;
    QString response;
};

struct Table {
    QString name;
    QString firstColumnName;
    QString secondColumnName;
    QString actionColumnName;
    QVector<TableRow> rows;
};

struct Cut {
    quint64 start = 0;
    quint64 end = 0;  // inclusive
};

struct Mention {
    quint64 start = 0;
    quint64 end = 0;  // exclusive
    QString idHash;   // empty: no user
    bool everyone = false;
};

struct LinkInfo {
    QString url;
    QString description;
    QString pageTitle;
    QString siteName;
    QString imageUrl;
    QString favIconUrl;
};

struct LinkImageRef {
    QString guid;
    QByteArray key;
    QString fileHash;
    QString domain;
};

// What a writer takes from the message's stored fields.
struct Fields {
    QString text;
    quint64 markdownVersion = 1;  // 2 for texts from the message list
    QString inReplyTo;
    QString editedMessageId;  // non-empty: a content edit of that message
    bool isFileCaption = false;
    QString captionForMsgId;
    QVector<Button> buttons;
    Table table;
    QVector<Cut> cuts;
    QVector<Mention> mentions;
    bool mentionsEveryone = false;
    QVector<LinkInfo> links;
};

// Fills body's content (text, or editContent for an edit) and the text's
// envelope fields. Mentions are written only for rooms and groups.
void write(MessageBody *body, const Fields &fields, const QString &vGroupID);

// What a reader takes from a Text.
struct View {
    QString displayText;
    QVector<Mention> mentions;  // resolved, in body order
    QVector<Button> buttons;
    std::optional<Table> table;
    QVector<LinkInfo> links;  // only those whose url the display text contains
    std::optional<LinkImageRef> linkImage;
};

// isKnownUser answers whether a server id hash names a known user; mentions
// of unknown users are dropped.
View read(const MessageBody_Text &text, const std::function<bool(const QString &)> &isKnownUser);

// The first kMaxLength code units, never splitting a surrogate pair.
QString capped(const QString &text);

// Removes the valid cuts (start <= end, both at most the text's length) from
// the highest start down; invalid cuts are logged and skipped.
QString applyCuts(const QString &text, const QVector<Cut> &cuts);

// The message list's mentions: ranges that are empty, out of range or exact
// duplicates are dropped; the rest keep their order.
QVector<Mention> listMentions(const QString &text, const QVector<Mention> &mentions);

// The label of a mention: code units [start, end) of text.
QString mentionLabel(const QString &text, const Mention &mention);

// A URL button opens only absolute http or https URLs; anything else
// (javascript:, file:, custom schemes, relative or malformed) is refused.
std::optional<QUrl> openableButtonUrl(const QString &url);

// A button whose label differs from its URL asks before opening; the
// question shows the real URL, never only the label.
bool buttonNeedsConfirmation(const Button &button);
QString buttonConfirmationText(const QUrl &url);

} // namespace TextContent
