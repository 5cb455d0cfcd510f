#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MessageBody;
class MessageBody_File;
class MessageBody_Location;
class MessageBody_ReactionMessage;
class MessageBody_Text;

namespace KorvoCore {

class KorvoApp;
class KorvoEditMgr;
class KorvoMessage;
class KorvoMessageSession;
class KorvoUser;

// One change to a message that was already sent: a new live location, a
// link preview, a new text or caption, or a reaction. Built from its parts
// for an edit about to be sent, or from a stored message of type 9000/9100
// (sent or received) to be applied to the message it refers to (the
// target). A valid edit holds exactly one part, which it owns until
// fillMessageBody moves it into an outgoing body.
//
// Every apply operation holds one process-wide edit lock from start to end,
// so no two edits are applied at the same time, whatever their threads.
class KorvoEditMessage : public QObject
{
    Q_OBJECT

public:
    enum EditType { NoEdit = 0, LocationEdit = 1, TextEdit = 2, FileEdit = 3, ReactionEdit = 4 };

    // From a stored edit or reaction message; invalid when its body holds
    // neither (or an edit of an unsupported kind).
    explicit KorvoEditMessage(KorvoMessage *msg);
    // A file caption edit (content edit).
    KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID, const MessageBody_File &file,
                     const QString &vGroupID);
    // A live-location edit.
    KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID, const MessageBody_Location &location,
                     const QString &vGroupID);
    // A reaction added or removed.
    KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID,
                     const MessageBody_ReactionMessage &reaction, const QString &vGroupID);
    // A text content edit when isContentEdit, else a link preview.
    KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID, const MessageBody_Text &text,
                     const QString &vGroupID, bool isContentEdit);
    ~KorvoEditMessage() override;

    // The first part present: location, text, file, reaction; 0 for none.
    int editType() const;
    // The edit time in microseconds, as the apply operations stamp it.
    quint64 editTimeUsecs() const;

    // Writes the outgoing body of the edit; the part moves into the body, so
    // an edit fills one body only. Failures are logged.
    void fillMessageBody(MessageBody &body);

    // Applies a text content or link-preview edit to its target. mgr, when
    // given, is told about link images to download; it also deletes the
    // target's stored translation. False when the edit is refused.
    bool applyTextEdit(KorvoEditMgr *mgr = nullptr);

    // The edit lock, recursive, for whoever must not run beside an apply.
    static void lockEdits();
    static void unlockEdits();

    QString msgID;
    bool isValid = false;
    KorvoUser *senderUser = nullptr; // not owned
    KorvoApp *senderApp = nullptr;   // not owned
    std::unique_ptr<MessageBody_Location> location;
    std::unique_ptr<MessageBody_Text> text;
    std::unique_ptr<MessageBody_File> file;
    std::unique_ptr<MessageBody_ReactionMessage> reaction;
    QString vGroupID;
    qint64 timestampSecs = 0;
    qint64 timestampUsecs = 0;
    quint64 editTimestamp = 0;
    bool isContentEdit = false;
    bool isLinkPreview = false;
    const KorvoMessageSession *session = nullptr; // not owned

private:
    void readBody(const MessageBody &body);
    void applyContentFollowUps(KorvoMessage *target, KorvoEditMgr *mgr);
    void propagateCaptionShadow(KorvoMessage *target);
};

} // namespace KorvoCore
