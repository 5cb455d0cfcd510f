// Bodies that act on other messages: reactions with their vote cap, edits
// (only by the original sender), caption shadows, forwards, locations and
// read receipts.
#include "formats/ForwardBuilder.h"
#include "formats/LocationContent.h"
#include "formats/MessageEdits.h"
#include "formats/ReactionList.h"
#include "formats/ReadReceipt.h"

#include "MessageBody.pb.h"

#include <QtTest>

using ReactionList::Result;

namespace {

MessageBody withVotes(int votes)
{
    MessageBody body;
    for (int i = 0; i < votes; ++i)
        ReactionList::apply(&body, QStringLiteral("e%1").arg(i % 3), QStringLiteral("u%1").arg(i), true);
    return body;
}

MessageBody textBody(const char *text)
{
    MessageBody body;
    body.mutable_text()->set_text(text);
    return body;
}

} // namespace

class tst_MessageActions : public QObject
{
    Q_OBJECT

private slots:
    void reactionCap_data();
    void reactionCap();
    void reactionRemoval();
    void reactionToggle();
    void editKinds_data();
    void editKinds();
    void editSenders_data();
    void editSenders();
    void contentAndPreviewEdits();
    void previewThatChangesTheTextIsAContentEdit_data();
    void previewThatChangesTheTextIsAContentEdit();
    void captionEdits();
    void locationEdit();
    void forwards();
    void forwardRefusals_data();
    void forwardRefusals();
    void liveLocation();
    void readReceipts_data();
    void readReceipts();
    void readReceiptSelection_data();
    void readReceiptSelection();
};

void tst_MessageActions::reactionCap_data()
{
    QTest::addColumn<int>("votes");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<int>("result");
    QTest::newRow("499 votes, new emoji added") << 499 << "new" << int(Result::Added);
    QTest::newRow("500 votes, new emoji refused") << 500 << "new" << int(Result::RefusedVoteLimit);
    QTest::newRow("500 votes, existing emoji still added") << 500 << "e1" << int(Result::Added);
    QTest::newRow("600 votes, existing emoji still added") << 600 << "e2" << int(Result::Added);
    QTest::newRow("empty identifier refused") << 0 << "" << int(Result::RefusedInvalid);
}

void tst_MessageActions::reactionCap()
{
    QFETCH(int, votes);
    QFETCH(QString, identifier);
    QFETCH(int, result);
    MessageBody body = withVotes(votes);
    QCOMPARE(ReactionList::totalVotes(body), votes);
    const MessageBody before = body;
    QCOMPARE(int(ReactionList::apply(&body, identifier, QStringLiteral("newcomer"), true)), result);
    if (result != int(Result::Added))
        QCOMPARE(body.SerializeAsString(), before.SerializeAsString());
    else
        QCOMPARE(ReactionList::totalVotes(body), votes + 1);
}

void tst_MessageActions::reactionRemoval()
{
    MessageBody body;
    QCOMPARE(ReactionList::apply(&body, "a", "u1", true), Result::Added);
    QCOMPARE(ReactionList::apply(&body, "b", "u1", true), Result::Added);
    QCOMPARE(ReactionList::apply(&body, "a", "u2", true), Result::Added);
    QCOMPARE(ReactionList::apply(&body, "a", "u2", true), Result::RefusedInvalid);
    QCOMPARE(ReactionList::apply(&body, "c", "u1", false), Result::NoSuchReaction);
    QCOMPARE(ReactionList::apply(&body, "b", "u2", false), Result::UserNotInReaction);
    // Withdrawing the only vote removes the entry; order of the rest is kept.
    QCOMPARE(ReactionList::apply(&body, "b", "u1", false), Result::Removed);
    QCOMPARE(body.reactions_size(), 1);
    QCOMPARE(body.reactions(0).identifier(), std::string("a"));
    QCOMPARE(ReactionList::apply(&body, "d", "u3", true), Result::Added);
    QCOMPARE(body.reactions(1).identifier(), std::string("d"));
}

void tst_MessageActions::reactionToggle()
{
    MessageBody reacted;
    QVERIFY(ReactionList::shouldAdd(reacted, "x", "me"));
    ReactionList::apply(&reacted, "x", "me", true);
    QVERIFY(!ReactionList::shouldAdd(reacted, "x", "me"));
    MessageBody msg;
    ReactionList::write(&msg, "m1", "x", false);
    QVERIFY(msg.reactionmessage().has_added() && !msg.reactionmessage().added());
}

void tst_MessageActions::editKinds_data()
{
    QTest::addColumn<QByteArray>("which");
    QTest::addColumn<bool>("contentEdited");
    QTest::addColumn<int>("kind");
    using K = MessageEdits::Kind;
    QTest::newRow("edit with location") << QByteArray("edit-location") << false << int(K::Location);
    QTest::newRow("edit with link preview") << QByteArray("edit-preview") << false << int(K::LinkPreview);
    QTest::newRow("edit with nothing") << QByteArray("edit-empty") << false << int(K::Invalid);
    QTest::newRow("editContent text, edited") << QByteArray("content-text") << true << int(K::Content);
    QTest::newRow("editContent text, not edited is a preview") << QByteArray("content-text") << false << int(K::LinkPreview);
    QTest::newRow("editContent file") << QByteArray("content-file") << false << int(K::Caption);
    QTest::newRow("editContent nothing") << QByteArray("content-empty") << true << int(K::Invalid);
}

void tst_MessageActions::editKinds()
{
    QFETCH(QByteArray, which);
    QFETCH(bool, contentEdited);
    QFETCH(int, kind);
    MessageBody edit;
    if (which == "edit-location")
        edit.mutable_edit()->mutable_location();
    else if (which == "edit-preview")
        edit.mutable_edit()->mutable_linkpreview();
    else if (which == "edit-empty")
        edit.mutable_edit();
    else if (which == "content-text")
        edit.mutable_editcontent()->mutable_text();
    else if (which == "content-file")
        edit.mutable_editcontent()->mutable_file();
    else
        edit.mutable_editcontent();
    if (contentEdited)
        edit.set_iscontentedited(true);
    QCOMPARE(int(MessageEdits::classify(edit)), kind);
}

void tst_MessageActions::editSenders_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("outcome");
    using O = MessageEdits::Outcome;
    QTest::newRow("original sender") << "a@x" << "a@x" << true << int(O::Applied);
    QTest::newRow("someone else") << "a@x" << "b@x" << true << int(O::SenderMismatch);
    QTest::newRow("case differs") << "a@x" << "A@x" << true << int(O::SenderMismatch);
    QTest::newRow("unknown sender") << "a@x" << "" << true << int(O::SenderUnknown);
    QTest::newRow("message gone") << "a@x" << "a@x" << false << int(O::MessageMissing);
}

void tst_MessageActions::editSenders()
{
    QFETCH(QString, original);
    QFETCH(QString, editor);
    QFETCH(bool, exists);
    QFETCH(int, outcome);
    MessageBody stored = textBody("old");
    MessageBody edit;
    edit.mutable_editcontent()->mutable_text()->set_text("new");
    edit.set_iscontentedited(true);
    const auto result = MessageEdits::apply(edit, {exists ? &stored : nullptr, original, editor, 42});
    QCOMPARE(int(result), outcome);
    QCOMPARE(stored.text().text(), std::string(outcome == int(MessageEdits::Outcome::Applied) ? "new" : "old"));
}

void tst_MessageActions::contentAndPreviewEdits()
{
    MessageBody stored = textBody("old");
    MessageBody edit;
    edit.mutable_editcontent()->mutable_text()->set_text("new");
    edit.set_iscontentedited(true);
    QCOMPARE(MessageEdits::apply(edit, {&stored, "a", "a", 1700000000123456ULL}), MessageEdits::Outcome::Applied);
    QCOMPARE(stored.edittimestamp(), 1700000000123456ULL);
    QVERIFY(stored.iscontentedited());

    // A link-preview edit leaves the edit time and flag untouched.
    MessageBody fresh = textBody("see x");
    MessageBody preview;
    MessageEdits::writeLinkPreviewEdit(&preview, "m1", fresh);
    QCOMPARE(preview.content_case(), MessageBody::kEdit);
    preview.mutable_edit()->mutable_linkpreview()->add_links()->set_url("x");
    QCOMPARE(MessageEdits::apply(preview, {&fresh, "a", "a", 5}), MessageEdits::Outcome::Applied);
    QVERIFY(!fresh.has_edittimestamp() && !fresh.has_iscontentedited());
    QCOMPARE(fresh.text().links_size(), 1);

    // The preview of a message that was itself edited travels as editContent.
    MessageEdits::writeLinkPreviewEdit(&preview, "m1", stored);
    QCOMPARE(preview.content_case(), MessageBody::kEditContent);
    QCOMPARE(MessageEdits::classify(preview), MessageEdits::Kind::LinkPreview);

    MessageBody file;
    file.mutable_file();
    QCOMPARE(MessageEdits::apply(edit, {&file, "a", "a", 5}), MessageEdits::Outcome::ContentMissing);
}

void tst_MessageActions::previewThatChangesTheTextIsAContentEdit_data()
{
    QTest::addColumn<bool>("asEditContent");  // the envelope of a preview of an edited message
    QTest::addColumn<QByteArray>("previewText");
    QTest::addColumn<bool>("marked");
    QTest::newRow("edit, same text") << false << QByteArray("see x") << false;
    QTest::newRow("edit, other text") << false << QByteArray("pay y") << true;
    QTest::newRow("edit, text only grows") << false << QByteArray("see x!") << true;
    QTest::newRow("editContent, same text") << true << QByteArray("see x") << false;
    QTest::newRow("editContent, other text") << true << QByteArray("pay y") << true;
}

void tst_MessageActions::previewThatChangesTheTextIsAContentEdit()
{
    QFETCH(bool, asEditContent);
    QFETCH(QByteArray, previewText);
    QFETCH(bool, marked);
    MessageBody stored = textBody("see x");
    MessageBody preview;
    MessageBody_Text *text = asEditContent ? preview.mutable_editcontent()->mutable_text()
                                           : preview.mutable_edit()->mutable_linkpreview();
    text->set_text(previewText.toStdString());
    text->add_links()->set_url("https://x.example");
    QCOMPARE(MessageEdits::classify(preview), MessageEdits::Kind::LinkPreview);

    QCOMPARE(MessageEdits::apply(preview, {&stored, "a", "a", 1700000000000042ULL}), MessageEdits::Outcome::Applied);
    QCOMPARE(stored.text().text(), previewText.toStdString());
    QCOMPARE(stored.text().links_size(), 1);
    QCOMPARE(stored.iscontentedited(), marked);
    QCOMPARE(stored.edittimestamp(), marked ? 1700000000000042ULL : 0ULL);
}

void tst_MessageActions::captionEdits()
{
    MessageBody file;
    file.mutable_file()->mutable_filemetadata()->set_comment("old caption");
    file.mutable_file()->mutable_filemetadata()->set_name("a.png");
    MessageBody edit;
    MessageEdits::writeCaptionEdit(&edit, "f1", QString());
    QCOMPARE(edit.editcontent().file().filemetadata().ByteSizeLong(), size_t(2));  // comment only
    QCOMPARE(MessageEdits::apply(edit, {&file, "a", "a", 9}), MessageEdits::Outcome::Applied);
    QVERIFY(!file.file().filemetadata().has_comment());
    QCOMPARE(file.file().filemetadata().name(), std::string("a.png"));
    QCOMPARE(file.edittimestamp(), quint64(9));

    MessageBody text = textBody("x");
    QCOMPARE(MessageEdits::apply(edit, {&text, "a", "a", 9}), MessageEdits::Outcome::ContentMissing);

    // Caption shadow: the file's comment follows the shadow's new text.
    QVERIFY(MessageEdits::propagateCaption(&file, "new caption"));
    QCOMPARE(file.file().filemetadata().comment(), std::string("new caption"));
    QVERIFY(!MessageEdits::propagateCaption(&file, "new caption"));
    QVERIFY(!MessageEdits::propagateCaption(&text, "x"));
}

void tst_MessageActions::locationEdit()
{
    MessageBody stored;
    stored.mutable_location()->set_latitude(1);
    MessageBody edit;
    MessageEdits::writeLocationEdit(&edit, "m1", 52.5, 13.4, 1800000000);
    QCOMPARE(MessageEdits::apply(edit, {&stored, "a", "a", 77}), MessageEdits::Outcome::Applied);
    QCOMPARE(stored.location().latitude(), 52.5);
    QCOMPARE(stored.location().shareexpiration(), qint64(1800000000));
    QCOMPARE(stored.edittimestamp(), quint64(77));
    MessageBody text = textBody("t");
    QCOMPARE(MessageEdits::apply(edit, {&text, "a", "a", 77}), MessageEdits::Outcome::ContentMissing);
    QCOMPARE(MessageEdits::apply(edit, {nullptr, "a", "a", 77}), MessageEdits::Outcome::MessageMissing);
}

void tst_MessageActions::forwards()
{
    MessageBody source;
    auto *mention = source.mutable_text()->add_mentionlist();
    mention->set_userid("h");
    source.mutable_text()->set_text("@h hi");
    ForwardBuilder::Source src{&source, 1000, "m1", "Sroom", 1700000000000001ULL, "a@x", "ah"};
    MessageBody first;
    QCOMPARE(ForwardBuilder::build(&first, src, false), ForwardBuilder::Result::Ok);
    QCOMPARE(first.text().mentionlist_size(), 0);
    QCOMPARE(first.text().text(), std::string("@h hi"));
    QVERIFY(first.has_iscontentedited() && !first.iscontentedited());
    QVERIFY(ForwardBuilder::isCompleteForward(first));
    QCOMPARE(first.forwardmessage().senttimestamp(), 1700000000000001ULL);

    // Forwarding the forward keeps the first origin.
    ForwardBuilder::Source again{&first, 1000, "m2", "Groom", 5, "b@x", "bh"};
    MessageBody second;
    QCOMPARE(ForwardBuilder::build(&second, again, false), ForwardBuilder::Result::Ok);
    QCOMPARE(second.forwardmessage().SerializeAsString(), first.forwardmessage().SerializeAsString());

    second.mutable_forwardmessage()->clear_senderuseridhash();
    QVERIFY(!ForwardBuilder::isCompleteForward(second));
}

void tst_MessageActions::forwardRefusals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("result");
    using R = ForwardBuilder::Result;
    QTest::newRow("location forwarded") << 8000 << false << "a" << int(R::Ok);
    QTest::newRow("guest cannot forward") << 8000 << true << "a" << int(R::GuestRefused);
    QTest::newRow("control refused") << 4004 << false << "a" << int(R::TypeRefused);
    QTest::newRow("file type without file") << 6000 << false << "a" << int(R::ContentMissing);
    QTest::newRow("unknown sender") << 8000 << false << "" << int(R::SenderUnknown);
}

void tst_MessageActions::forwardRefusals()
{
    QFETCH(int, type);
    QFETCH(bool, guest);
    QFETCH(QString, sender);
    QFETCH(int, result);
    MessageBody source;
    source.mutable_location()->set_latitude(3);
    MessageBody out;
    QCOMPARE(int(ForwardBuilder::build(&out, {&source, type, "m", "S", 1, sender, "h"}, guest)), result);
}

void tst_MessageActions::liveLocation()
{
    MessageBody body;
    LocationContent::write(&body, 1.0, 2.0, 2000);
    QVERIFY(body.has_edittimestamp());
    QVERIFY(body.location().has_shareexpiration());
    auto live = LocationContent::liveUpdate(body, true, "m", 7, 3000);
    QVERIFY(live);
    QCOMPARE(live->expiry, qint64(3000));  // the later expiry wins
    QCOMPARE(LocationContent::liveUpdate(body, true, "m", 7, 100)->expiry, qint64(2000));
    QVERIFY(!LocationContent::liveUpdate(body, false, "m", 7, 0));
    body.mutable_forwardmessage();
    QVERIFY(!LocationContent::liveUpdate(body, true, "m", 7, 0));
    MessageBody once;
    LocationContent::write(&once, 1.0, 2.0, 0);
    QVERIFY(!LocationContent::liveUpdate(once, true, "m", 7, 0));
    QVERIFY(LocationContent::isLive(101, 100));
    QVERIFY(!LocationContent::isLive(100, 100));
}

void tst_MessageActions::readReceipts_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("usecs");
    QTest::addColumn<int>("verdict");
    using V = ReadReceipt::Verdict;
    QTest::newRow("read") << "dm" << true << 2 << true << int(V::Read);
    QTest::newRow("delivered") << "dm" << true << 1 << true << int(V::Delivered);
    QTest::newRow("read without usecs is discarded") << "dm" << true << 2 << false << int(V::Incomplete);
    QTest::newRow("unknown status") << "dm" << true << 0 << true << int(V::Incomplete);
    QTest::newRow("room dropped") << "Sroom" << true << 2 << true << int(V::Dropped);
    QTest::newRow("group dropped") << "Groom" << true << 2 << true << int(V::Dropped);
    QTest::newRow("receipts disabled") << "dm" << false << 2 << true << int(V::Dropped);
}

void tst_MessageActions::readReceipts()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, enabled);
    QFETCH(int, status);
    QFETCH(bool, usecs);
    QFETCH(int, verdict);
    MessageBody body;
    auto *r = body.mutable_readreceiptstatusmessage();
    r->set_read_receipt_status(static_cast<MessageBody_ReadReceiptStatusMessage::ReadReceiptStatus>(status));
    r->set_message_timestamp_secs(100);
    if (usecs)
        r->set_message_timestamp_usecs(5);
    r->set_read_receipt_timestamp(200);
    QCOMPARE(int(ReadReceipt::check(body, vGroupID, enabled)), verdict);
}

void tst_MessageActions::readReceiptSelection_data()
{
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<int>("sendStatus");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("time");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("selected");
    QTest::newRow("sent text in range") << true << 1 << 1000 << quint64(50) << false << true;
    QTest::newRow("status 4 file at upper bound") << true << 4 << 6000 << quint64(100) << false << true;
    QTest::newRow("location at lower bound") << true << 1 << 8000 << quint64(10) << false << true;
    QTest::newRow("before receipts were enabled") << true << 1 << 1000 << quint64(9) << false << false;
    QTest::newRow("after the covered message") << true << 1 << 1000 << quint64(101) << false << false;
    QTest::newRow("incoming") << false << 1 << 1000 << quint64(50) << false << false;
    QTest::newRow("unsent status 2") << true << 2 << 1000 << quint64(50) << false << false;
    QTest::newRow("control type") << true << 1 << 4004 << quint64(50) << false << false;
    QTest::newRow("already marked") << true << 1 << 1000 << quint64(50) << true << false;
}

void tst_MessageActions::readReceiptSelection()
{
    QFETCH(bool, outgoing);
    QFETCH(int, sendStatus);
    QFETCH(int, type);
    QFETCH(quint64, time);
    QFETCH(bool, read);
    QFETCH(bool, selected);
    QCOMPARE(ReadReceipt::selects({outgoing, sendStatus, type, time, read}, 10, 100), selected);
}

QTEST_GUILESS_MAIN(tst_MessageActions)
#include "tst_MessageActions.moc"
