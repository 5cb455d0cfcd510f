// The edit manager: which messages it claims, received text and link-preview
// edits applied to their targets, and the user's own edits applied before
// their completion is reported.

#include "EditTestKit.h"
#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoEditMessage.h"
#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMessageTranslationStore.h"
#include "process/KorvoLog.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

Q_DECLARE_METATYPE(KorvoCore::KorvoOutbox *)

namespace {

class RecordingTranslations : public KorvoMessageTranslationStore
{
public:
    bool deleteTranslation(qint32 rowId) override
    {
        deleted << rowId;
        return true;
    }
    QList<qint32> deleted;
};

constexpr qint32 kEditSecs = 1700000500;
constexpr qint32 kEditUsecs = 123456;
constexpr quint64 kEditTime = quint64(kEditSecs) * 1000000ULL + kEditUsecs;

} // namespace

class tst_KorvoEditMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void claims_data();
    void claims();
    void editRecordFromStoredBodies_data();
    void editRecordFromStoredBodies();
    void fillsOutgoingBodies();

    void receivedTextEdits_data();
    void receivedTextEdits();
    void editsOfOtherKindsStayStored_data();
    void editsOfOtherKindsStayStored();
    void captionShadowFollowsToItsFile();
    void translationDeletedOnlyWhenThereIsOne();
    void runtimeDeletesTheStoredTranslationRow();
    void linkPreviewWithImageAsksForDownload();
    void ownEditAppliedBeforeCompletionIsReported();

private:
    std::unique_ptr<EditTestKit> m_kit;
    std::unique_ptr<KorvoEditMgr> m_mgr;
    RecordingTranslations m_translations;
};

void tst_KorvoEditMgr::initTestCase()
{
    KorvoLog::setProduction(false);
    qRegisterMetaType<KorvoOutbox *>();
    qRegisterMetaType<KorvoMessage *>();
}

void tst_KorvoEditMgr::init()
{
    m_kit = std::make_unique<EditTestKit>();
    QVERIFY(m_kit->isReady());
    m_mgr = std::make_unique<KorvoEditMgr>(nullptr, nullptr);
    m_translations = RecordingTranslations();
    m_mgr->setTranslationStore(&m_translations);
}

void tst_KorvoEditMgr::cleanup()
{
    m_mgr.reset();
    m_kit.reset();
}

void tst_KorvoEditMgr::claims_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("convoType");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<bool>("claimed");
    QTest::newRow("edit in a direct message") << false << 0 << 9000 << true;
    QTest::newRow("reaction in a room") << false << 1 << 9100 << true;
    QTest::newRow("edit in a group") << false << 2 << 9000 << true;
    QTest::newRow("read receipt") << false << 0 << 9200 << false;
    QTest::newRow("text") << false << 0 << 1000 << false;
    QTest::newRow("edit, edits switched off") << true << 0 << 9000 << false;
    QTest::newRow("reaction, edits switched off") << true << 1 << 9100 << false;
}

void tst_KorvoEditMgr::claims()
{
    QFETCH(bool, disabled);
    QFETCH(int, convoType);
    QFETCH(int, msgType);
    QFETCH(bool, claimed);
    KorvoEditMgr mgr(nullptr, nullptr, disabled);
    QCOMPARE(mgr.acceptsMessage(convoType, msgType, false), claimed);
    QCOMPARE(mgr.acceptsMessage(convoType, msgType, true), claimed);
}

void tst_KorvoEditMgr::editRecordFromStoredBodies_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("editType");
    QTest::addColumn<bool>("isContentEdit");
    QTest::addColumn<bool>("isLinkPreview");
    QTest::newRow("location") << QByteArray("location") << true << 1 << false << false;
    QTest::newRow("link preview") << QByteArray("preview") << true << 2 << false << true;
    QTest::newRow("content edit") << QByteArray("content") << true << 2 << true << false;
    QTest::newRow("editContent text not marked edited") << QByteArray("content-unmarked") << true << 2 << false
                                                        << false;
    QTest::newRow("caption") << QByteArray("caption") << true << 3 << true << false;
    QTest::newRow("reaction") << QByteArray("reaction") << true << 4 << false << false;
    QTest::newRow("edit with nothing inside") << QByteArray("edit-empty") << false << 0 << false << false;
    QTest::newRow("plain text") << QByteArray("text") << false << 0 << false << false;
}

void tst_KorvoEditMgr::editRecordFromStoredBodies()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, valid);
    QFETCH(int, editType);
    QFETCH(bool, isContentEdit);
    QFETCH(bool, isLinkPreview);
    MessageBody body;
    if (kind == "location") {
        body.mutable_edit()->set_messageid("t1");
        body.mutable_edit()->mutable_location()->set_latitude(1.5);
    } else if (kind == "preview") {
        body = EditTestKit::previewEdit(QStringLiteral("t1"), "x");
    } else if (kind.startsWith("content")) {
        body = EditTestKit::contentEdit(QStringLiteral("t1"), "x");
        body.set_edittimestamp(99);
        body.set_iscontentedited(kind == "content");
    } else if (kind == "caption") {
        body.mutable_editcontent()->set_messageid("t1");
        body.mutable_editcontent()->mutable_file()->mutable_filemetadata()->set_comment("c");
        body.set_edittimestamp(99);
    } else if (kind == "reaction") {
        body.mutable_reactionmessage()->set_messageid("t1");
        body.mutable_reactionmessage()->set_identifier("1f44d");
        body.mutable_reactionmessage()->set_added(true);
    } else if (kind == "edit-empty") {
        body.mutable_edit()->set_messageid("t1");
    } else {
        body = EditTestKit::textBody("x");
    }
    auto message = m_kit->edit(m_kit->bob, body, kEditSecs, kEditUsecs);
    KorvoEditMessage edit(message.get());
    QCOMPARE(edit.isValid, valid);
    QCOMPARE(edit.editType(), editType);
    QCOMPARE(edit.isContentEdit, isContentEdit);
    QCOMPARE(edit.isLinkPreview, isLinkPreview);
    QCOMPARE(edit.senderUser, m_kit->bob);
    QCOMPARE(edit.vGroupID, m_kit->vGroupID);
    QCOMPARE(edit.editTimeUsecs(), kEditTime);
    if (valid)
        QCOMPARE(edit.msgID, QStringLiteral("t1"));
    QCOMPARE(edit.editTimestamp, kind == "content" || kind == "content-unmarked" || kind == "caption" ? 99ULL : 0ULL);
}

void tst_KorvoEditMgr::fillsOutgoingBodies()
{
    MessageBody_Text text;
    text.set_text("new words");
    // A content edit in a direct message names bob in both target lists.
    KorvoEditMessage content(&m_kit->messages, QStringLiteral("t1"), text, m_kit->vGroupID, true);
    QVERIFY(content.isValid && !content.isLinkPreview);
    MessageBody body;
    content.fillMessageBody(body);
    QCOMPARE(body.senderusername(), m_kit->alice->userId().toStdString());
    QCOMPARE(body.editcontent().messageid(), std::string("t1"));
    QCOMPARE(body.editcontent().text().text(), std::string("new words"));
    QCOMPARE(body.targetusers_size(), 1);
    QCOMPARE(body.targetusers(0), m_kit->bob->userId().toStdString());
    QCOMPARE(body.targetusersv2(0).userid(), m_kit->bob->serverIdHash().toStdString());
    QVERIFY(!content.text); // moved into the body

    // A link preview travels as edit.linkPreview.
    KorvoEditMessage preview(&m_kit->messages, QStringLiteral("t1"), text, m_kit->vGroupID, false);
    MessageBody previewBody;
    preview.fillMessageBody(previewBody);
    QCOMPARE(previewBody.edit().linkpreview().text(), std::string("new words"));

    // A reaction goes in alone; a room gets no target lists.
    auto *room = new KorvoConvo(m_kit->fx.session.get(), QStringLiteral("S") + QString(63, QLatin1Char('a')),
                                QStringLiteral("room"), {m_kit->bob}, 3600, 0, true, false, true);
    room->convoType = KorvoConvo::Room;
    KorvoConvo::convoAdd(room->vGroupID, room, false);
    MessageBody_ReactionMessage reaction;
    reaction.set_messageid("t1");
    reaction.set_identifier("1f600");
    reaction.set_added(true);
    KorvoEditMessage react(&m_kit->messages, QStringLiteral("t1"), reaction, room->vGroupID);
    MessageBody reactionBody;
    react.fillMessageBody(reactionBody);
    QCOMPARE(reactionBody.content_case(), MessageBody::kReactionMessage);
    QCOMPARE(reactionBody.reactionmessage().identifier(), std::string("1f600"));
    QCOMPARE(reactionBody.targetusers_size(), 0);
    QCOMPARE(reactionBody.targetusersv2_size(), 0);

    // No conversation: only the sender is written.
    LogCapture log;
    KorvoEditMessage lost(&m_kit->messages, QStringLiteral("t1"), text, QStringLiteral("no-such"), true);
    MessageBody lostBody;
    lost.fillMessageBody(lostBody);
    QVERIFY(!lostBody.has_editcontent());
    QVERIFY(log.contains(QStringLiteral("could not retrieve convo for message")));
}

void tst_KorvoEditMgr::receivedTextEdits_data()
{
    QTest::addColumn<QString>("editor");      // who sends the edit: bob, alice or nobody
    QTest::addColumn<QString>("targetKind");  // bob's text, bob's file, or missing
    QTest::addColumn<QByteArray>("kind");     // content or preview
    QTest::addColumn<QByteArray>("newText");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("marked");         // isContentEdited and the edit time
    QTest::addColumn<QString>("logLine");

    QTest::newRow("bob edits his text") << "bob" << "text" << QByteArray("content") << QByteArray("new words")
                                        << true << true << "EDIT MESSAGE: SDK text content updated. msgId = ";
    QTest::newRow("alice edits bob's text")
        << "alice" << "text" << QByteArray("content") << QByteArray("new words") << false << false
        << "EDIT MESSAGE: Error, The sender of the edit message did not match the original sender.";
    QTest::newRow("edit without a sender")
        << "nobody" << "text" << QByteArray("content") << QByteArray("new words") << false << false
        << "EDIT MESSAGE: Error, The sender of the edit message could not be determined.";
    QTest::newRow("edit of a file message") << "bob" << "file" << QByteArray("content") << QByteArray("new words")
                                            << false << false << "";
    QTest::newRow("target gone") << "bob" << "missing" << QByteArray("content") << QByteArray("new words") << false
                                 << false
                                 << "EDIT MESSAGE: Ignored, as original message has been expired, recalled, or deleted.";
    QTest::newRow("honest link preview") << "bob" << "text" << QByteArray("preview") << QByteArray("old words")
                                         << true << false << "EDIT MESSAGE: SDK link preview updated. msgId = ";
    QTest::newRow("link preview that changes the text")
        << "bob" << "text" << QByteArray("preview") << QByteArray("pay me") << true << true
        << "EDIT MESSAGE: SDK text content updated. msgId = ";
}

void tst_KorvoEditMgr::receivedTextEdits()
{
    QFETCH(QString, editor);
    QFETCH(QString, targetKind);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, newText);
    QFETCH(bool, changed);
    QFETCH(bool, marked);
    QFETCH(QString, logLine);

    MessageBody original = EditTestKit::textBody("old words");
    if (targetKind == "file")
        original.mutable_file()->mutable_filemetadata()->set_name("a.png");
    KorvoMessage *target = nullptr;
    QString textBefore;
    if (targetKind != "missing") {
        target = m_kit->stored(QStringLiteral("t1"), m_kit->bob, original, targetKind == "file" ? 6000 : 1000);
        target->fieldRecord.setLinkImageGuid(QStringLiteral("stale"));
        textBefore = target->bodyText;
    }
    const std::string words = newText.toStdString();
    const MessageBody editBody = kind == "content" ? EditTestKit::contentEdit(QStringLiteral("t1"), words)
                                                   : EditTestKit::previewEdit(QStringLiteral("t1"), words);
    KorvoUser *sender = editor == "bob" ? m_kit->bob : editor == "alice" ? m_kit->alice : nullptr;
    auto edit = m_kit->edit(sender, editBody, kEditSecs, kEditUsecs);

    LogCapture log;
    QVERIFY(m_mgr->processInbox(edit.get()));

    // Applied or not, the edit message is gone.
    QVERIFY(edit->deleted);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    if (!target)
        return;
    const MessageBody now = EditTestKit::storedBody(target);
    QCOMPARE(now.content_case(), original.content_case());
    QCOMPARE(now.text().text(), changed ? words : original.text().text());
    QCOMPARE(target->bodyText, changed ? QString::fromStdString(words) : textBefore);
    QCOMPARE(now.iscontentedited(), marked);
    QCOMPARE(target->isContentEdited, marked);
    QCOMPARE(now.edittimestamp(), marked ? kEditTime : 0ULL);
    QCOMPARE(target->editTimestamp, marked ? qint64(kEditTime) : 0);
    // A content edit clears the cached metadata; a preview rebuilds it from
    // the body, which carries no link image here.
    QCOMPARE(target->fieldRecord.linkImageGuid, changed ? QString() : QStringLiteral("stale"));
    QCOMPARE(now.text().links_size(), changed && kind == "preview" ? 1 : 0);
    QCOMPARE(EditTestKit::rowCount(QStringLiteral("t1")), 1);
}

void tst_KorvoEditMgr::editsOfOtherKindsStayStored_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("type");
    QTest::newRow("live location") << QByteArray("location") << 9000;
    QTest::newRow("file caption") << QByteArray("caption") << 9000;
    QTest::newRow("reaction") << QByteArray("reaction") << 9100;
    QTest::newRow("edit of an unknown kind") << QByteArray("empty") << 9000;
    QTest::newRow("not an edit class") << QByteArray("text") << 1000;
}

void tst_KorvoEditMgr::editsOfOtherKindsStayStored()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, type);
    MessageBody file = EditTestKit::textBody("");
    file.clear_text();
    file.mutable_file()->mutable_filemetadata()->set_comment("old caption");
    KorvoMessage *target = m_kit->stored(QStringLiteral("f1"), m_kit->bob, file, 6000);
    MessageBody body;
    if (kind == "location") {
        body.mutable_edit()->set_messageid("f1");
        body.mutable_edit()->mutable_location()->set_latitude(1.0);
    } else if (kind == "caption") {
        body.mutable_editcontent()->set_messageid("f1");
        body.mutable_editcontent()->mutable_file()->mutable_filemetadata()->set_comment("new caption");
    } else if (kind == "reaction") {
        body.mutable_reactionmessage()->set_messageid("f1");
        body.mutable_reactionmessage()->set_identifier("1f44d");
    } else if (kind == "empty") {
        body.mutable_edit()->set_messageid("f1");
    } else {
        body = EditTestKit::contentEdit(QStringLiteral("f1"), "words"); // a content edit body under a text type
    }
    auto edit = m_kit->edit(m_kit->bob, body, kEditSecs, 0, type);
    QVERIFY(m_mgr->processInbox(edit.get()));
    QVERIFY(!edit->deleted);
    QCOMPARE(EditTestKit::storedBody(target).file().filemetadata().comment(), std::string("old caption"));
}

void tst_KorvoEditMgr::captionShadowFollowsToItsFile()
{
    MessageBody file;
    file.mutable_file()->mutable_filemetadata()->set_comment("old caption");
    KorvoMessage *fileMsg = m_kit->stored(QStringLiteral("f1"), m_kit->bob, file, 6000);
    MessageBody caption = EditTestKit::textBody("old caption");
    caption.set_isfilecaption(true);
    caption.set_captionformsgid("f1");
    KorvoMessage *shadow = m_kit->stored(QStringLiteral("c1"), m_kit->bob, caption);

    auto edit = m_kit->edit(m_kit->bob, EditTestKit::contentEdit(QStringLiteral("c1"), "new caption"), kEditSecs, 0);
    LogCapture log;
    QVERIFY(m_mgr->processInbox(edit.get()));
    QCOMPARE(EditTestKit::storedBody(shadow).text().text(), std::string("new caption"));
    QCOMPARE(EditTestKit::storedBody(fileMsg).file().filemetadata().comment(), std::string("new caption"));
    QVERIFY(log.contains(QStringLiteral("EDIT MESSAGE: propagated caption-shadow edit to file comment. fileMsgId =")));

    // A file of another sender does not follow a caption message.
    MessageBody alicesFile;
    alicesFile.mutable_file()->mutable_filemetadata()->set_comment("hers");
    KorvoMessage *hers = m_kit->stored(QStringLiteral("f2"), m_kit->alice, alicesFile, 6000);
    MessageBody caption2 = EditTestKit::textBody("hers");
    caption2.set_captionformsgid("f2");
    m_kit->stored(QStringLiteral("c2"), m_kit->bob, caption2);
    auto edit2 = m_kit->edit(m_kit->bob, EditTestKit::contentEdit(QStringLiteral("c2"), "changed"), kEditSecs, 0);
    QVERIFY(m_mgr->processInbox(edit2.get()));
    QCOMPARE(EditTestKit::storedBody(hers).file().filemetadata().comment(), std::string("hers"));
}

void tst_KorvoEditMgr::translationDeletedOnlyWhenThereIsOne()
{
    KorvoMessage *translated = m_kit->stored(QStringLiteral("t1"), m_kit->bob, EditTestKit::textBody("hallo"));
    translated->setTranslatedText(QStringLiteral("hello"));
    translated->setTargetLanguage(QStringLiteral("en"));
    KorvoMessage *plain = m_kit->stored(QStringLiteral("t2"), m_kit->bob, EditTestKit::textBody("hi"));

    auto first = m_kit->edit(m_kit->bob, EditTestKit::contentEdit(QStringLiteral("t1"), "tschuess"), kEditSecs, 0);
    auto second = m_kit->edit(m_kit->bob, EditTestKit::contentEdit(QStringLiteral("t2"), "bye"), kEditSecs, 0);
    QVERIFY(m_mgr->processInbox(first.get()));
    QVERIFY(m_mgr->processInbox(second.get()));
    QCOMPARE(m_translations.deleted, QList<qint32>{translated->id});
    QVERIFY(!translated->hasTranslation());
    QVERIFY(translated->targetLanguage.isEmpty());
    QCOMPARE(plain->bodyText, QStringLiteral("bye"));

    // An honest link preview keeps the translation.
    translated->setTranslatedText(QStringLiteral("bye"));
    auto preview = m_kit->edit(m_kit->bob, EditTestKit::previewEdit(QStringLiteral("t1"), "tschuess"), kEditSecs, 0);
    QVERIFY(m_mgr->processInbox(preview.get()));
    QCOMPARE(m_translations.deleted.size(), 1);
    QVERIFY(translated->hasTranslation());
}

void tst_KorvoEditMgr::runtimeDeletesTheStoredTranslationRow()
{
    KorvoRuntimeMessagePipeline pipeline(nullptr, 2, false); // mode 2: nothing registered
    KorvoMessage *translated = m_kit->stored(QStringLiteral("t1"), m_kit->bob, EditTestKit::textBody("hallo"));
    KorvoMessage *other = m_kit->stored(QStringLiteral("t2"), m_kit->bob, EditTestKit::textBody("hi"));
    const auto translationRows = [](qint32 id) {
        return MessagingTestDatabase::scalar(
                   QStringLiteral("SELECT COUNT(*) FROM Korvo_Message_Translation WHERE cid = %1").arg(id))
            .toInt();
    };
    for (KorvoMessage *message : {translated, other}) {
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_Message_Translation (cid, translatedText) VALUES (%1, 'x')")
                .arg(message->id)));
    }
    translated->setTranslatedText(QStringLiteral("hello"));
    auto edit = m_kit->edit(m_kit->bob, EditTestKit::contentEdit(QStringLiteral("t1"), "tschuess"), kEditSecs, 0);
    QVERIFY(pipeline.editMgr()->processInbox(edit.get()));
    QCOMPARE(translationRows(translated->id), 0);
    QCOMPARE(translationRows(other->id), 1);
}

void tst_KorvoEditMgr::linkPreviewWithImageAsksForDownload()
{
    KorvoMessage *target = m_kit->stored(QStringLiteral("t1"), m_kit->bob, EditTestKit::textBody("see x"));
    QSignalSpy downloads(m_mgr.get(), &KorvoEditMgr::signalDownloadLinkImages);
    MessageBody body = EditTestKit::previewEdit(QStringLiteral("t1"), "see x");
    body.mutable_edit()->mutable_linkpreview()->mutable_linkimagemeta()->set_guid("img-guid");
    auto edit = m_kit->edit(m_kit->bob, body, kEditSecs, 0);
    QVERIFY(m_mgr->processInbox(edit.get()));
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.at(0).at(0).value<KorvoMessage *>(), target);
    QCOMPARE(target->fieldRecord.linkImageGuid, QStringLiteral("img-guid"));
    QCOMPARE(target->fieldRecord.linkImageState, 1);

    // Without an image nothing is asked for.
    auto plain = m_kit->edit(m_kit->bob, EditTestKit::previewEdit(QStringLiteral("t1"), "see x"), kEditSecs, 0);
    QVERIFY(m_mgr->processInbox(plain.get()));
    QCOMPARE(downloads.size(), 1);
}

void tst_KorvoEditMgr::ownEditAppliedBeforeCompletionIsReported()
{
    KorvoMessage *mine = m_kit->stored(QStringLiteral("a1"), m_kit->alice, EditTestKit::textBody("typo"));
    auto *outbox = new KorvoOutbox(KorvoMessage::Sent, kEditSecs, kEditUsecs, 9000, QByteArray(),
                                   QStringLiteral("e1"), 0, 0, m_kit->alice->userIDHash, QStringLiteral("app"), 0,
                                   &m_kit->messages);
    std::unique_ptr<KorvoOutbox> owned(outbox);
    outbox->vGroupID = m_kit->vGroupID;
    outbox->setBodyData(MessageBodyCodec::serialize(EditTestKit::contentEdit(QStringLiteral("a1"), "fixed")), false,
                        false);
    QString textAtCompletion;
    int subType = -1;
    connect(m_mgr.get(), &KorvoMsgSubscriber::signalOutboxSendComplete, this,
            [&](KorvoOutbox *, KorvoSendContext::SendMsgSubType type) {
                textAtCompletion = mine->bodyText;
                subType = type;
            });
    m_mgr->textOutboxComplete(outbox, true, QString(), QString());
    QCOMPARE(textAtCompletion, QStringLiteral("fixed"));
    QCOMPARE(subType, 5);
    QVERIFY(mine->isContentEdited);
    QCOMPARE(mine->editTimestamp, qint64(kEditTime));

    // A send that failed changes nothing.
    auto *failed = new KorvoOutbox(KorvoMessage::SentError, kEditSecs, 0, 9000, QByteArray(), QStringLiteral("e2"), 0,
                                   0, m_kit->alice->userIDHash, QStringLiteral("app"), 0, &m_kit->messages);
    std::unique_ptr<KorvoOutbox> ownedFailed(failed);
    failed->vGroupID = m_kit->vGroupID;
    failed->setBodyData(MessageBodyCodec::serialize(EditTestKit::contentEdit(QStringLiteral("a1"), "again")), false,
                        false);
    m_mgr->textOutboxComplete(failed, false, QStringLiteral("err"), QString());
    QCOMPARE(mine->bodyText, QStringLiteral("fixed"));
}

QTEST_GUILESS_MAIN(tst_KorvoEditMgr)
#include "tst_KorvoEditMgr.moc"
