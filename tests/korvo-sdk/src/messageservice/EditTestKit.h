#pragma once

#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"

#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"

#include "MessageBody.pb.h"

#include <memory>

// A signed-in account (alice) with a one-to-one conversation with bob in a
// real database, and stored messages in it, for the edit tests.
class EditTestKit
{
public:
    // Services whose message list is the conversation's own.
    class Services : public FakeMessageServices
    {
    public:
        KorvoMessageList *messageList(KorvoDBObject *convo) const override
        {
            return KorvoCore::KorvoConvo::messageListFor(convo);
        }
    };

    EditTestKit()
    {
        messages.servicesAbove = &services;
        messages.sharedContext = fx.session->cryptoContext();
        messages.self = fx.self;
        messages.usersSession = fx.session.get();
        KorvoCore::KorvoConvo::setMessageSession(&messages);
        KorvoCore::KorvoMessage::clearLiveMessages();
        alice = fx.self;
        bob = fx.user(QStringLiteral("bob@example.com"));
        vGroupID = QStringLiteral("%1").arg(7, 64, 16, QLatin1Char('0'));
        convo = new KorvoCore::KorvoConvo(fx.session.get(), vGroupID, QStringLiteral("title"), {bob}, 3600, 0, true,
                                          false, true);
        KorvoCore::KorvoConvo::convoAdd(vGroupID, convo, false);
    }
    ~EditTestKit()
    {
        for (const QString &key : KorvoDBCaches::convoList()->keys()) {
            if (auto *c = qobject_cast<KorvoCore::KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
                c->messageList.clear();
        }
        KorvoCore::KorvoMessage::clearLiveMessages();
        KorvoCore::KorvoConvo::setMessageSession(nullptr);
    }

    bool isReady() const { return fx.isReady() && bob && convo; }

    static MessageBody textBody(const std::string &text)
    {
        MessageBody body;
        body.mutable_text()->set_text(text);
        return body;
    }

    // A stored message of this conversation from `sender` (alice: a sent
    // record, anyone else: a received one), in the conversation's cache.
    KorvoCore::KorvoMessage *stored(const QString &msgID, KorvoCore::KorvoUser *sender, const MessageBody &body,
                                    int type = 1000, qint32 seconds = 1700000000)
    {
        KorvoCore::KorvoMessage *message = nullptr;
        if (sender == alice) {
            auto *outbox = new KorvoCore::KorvoOutbox(KorvoCore::KorvoMessage::Sent, seconds, 0, type, QByteArray(),
                                                      msgID, 0, 0, alice->userIDHash, QStringLiteral("app"), 0,
                                                      &messages);
            outbox->setMsgID(msgID, false);
            message = outbox;
        } else {
            message = new KorvoCore::KorvoInbox(KorvoCore::KorvoMessage::Downloaded, false, msgID, vGroupID, type, 0,
                                                seconds, 0, QStringLiteral("app"),
                                                sender ? sender->userIDHash : QString(), 0, sender, &messages);
        }
        message->vGroupID = vGroupID;
        message->convo = convo;
        message->setBodyData(MessageBodyCodec::serialize(body), false, true);
        convo->addMessage(message);
        return message;
    }

    // A committed edit message (type 9000) that is not in any cache.
    std::unique_ptr<KorvoCore::KorvoMessage> edit(KorvoCore::KorvoUser *sender, const MessageBody &body,
                                                  qint32 seconds, qint32 usec, int type = 9000)
    {
        auto message = std::make_unique<KorvoCore::KorvoInbox>(
            KorvoCore::KorvoMessage::Downloaded, false, QStringLiteral("edit-%1").arg(++m_edits), vGroupID, type, 0,
            seconds, usec, QStringLiteral("app"), sender ? sender->userIDHash : QString(), 0, sender, &messages);
        message->convo = convo;
        message->setBodyData(MessageBodyCodec::serialize(body), false, true);
        return message;
    }

    static MessageBody contentEdit(const QString &targetId, const std::string &text)
    {
        MessageBody body;
        body.mutable_editcontent()->set_messageid(targetId.toStdString());
        body.mutable_editcontent()->mutable_text()->set_text(text);
        body.set_iscontentedited(true);
        return body;
    }

    static MessageBody previewEdit(const QString &targetId, const std::string &text)
    {
        MessageBody body;
        body.mutable_edit()->set_messageid(targetId.toStdString());
        MessageBody_Text *preview = body.mutable_edit()->mutable_linkpreview();
        preview->set_text(text);
        preview->add_links()->set_url("https://x.example");
        return body;
    }

    static int rowCount(const QString &msgID)
    {
        return MessagingTestDatabase::scalar(
                   QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE msgID = '%1'").arg(msgID))
            .toInt();
    }

    // The body as stored in the database row.
    static MessageBody storedBody(const KorvoCore::KorvoMessage *message)
    {
        MessageBody body;
        MessageBodyCodec::parse(message->bodyData, &body);
        return body;
    }

    ConvoTestFixture fx;
    Services services;
    FakeMessageSession messages;
    KorvoCore::KorvoUser *alice = nullptr;
    KorvoCore::KorvoUser *bob = nullptr;
    KorvoCore::KorvoConvo *convo = nullptr;
    QString vGroupID;

private:
    int m_edits = 0;
};
