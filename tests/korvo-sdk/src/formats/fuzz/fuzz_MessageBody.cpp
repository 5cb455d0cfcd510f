// Parses arbitrary bytes as a message body and runs every reader of the
// record helpers over the result. Any crash, sanitizer report or broken
// round trip is a finding.
#include "formats/CallContent.h"
#include "formats/ControlKinds.h"
#include "formats/DecryptionPlaceholder.h"
#include "formats/FileAttachment.h"
#include "formats/ForwardBuilder.h"
#include "formats/KeyVerification.h"
#include "formats/LocationContent.h"
#include "formats/MessageAttributes.h"
#include "formats/MessageBodyCodec.h"
#include "formats/MessageEdits.h"
#include "formats/ReactionList.h"
#include "formats/ReadReceipt.h"
#include "formats/RoomRecovery.h"
#include "formats/RoomStateBody.h"
#include "formats/TextContent.h"
#include "formats/UploadErrorList.h"
#include "formats/VaultInfo.h"

#include "MessageBody.pb.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void readEverything(const MessageBody &body)
{
    MessageBodyCodec::typeCodeFromContent(body);
    MessageBodyCodec::redactedDump(body);
    MessageBodyCodec::isEdited(body);
    ForwardBuilder::isCompleteForward(body);
    UploadErrorList::validationFailedHashes(body);
    ReactionList::totalVotes(body);
    ReadReceipt::check(body, QStringLiteral("dm"), true);
    LocationContent::liveUpdate(body, true, QStringLiteral("m"), 1, 0);
    CallContent::kind(body);
    CallContent::sendSubType(body);
    CallContent::readStart(body.callmessage());
    CallContent::readSummary(body.callmessage());
    KeyVerification::classify(body.keyverify());
    FileAttachment::read(body.file());
    FileAttachment::read(body.editcontent().file());
    DecryptionPlaceholder::displayText(body, QStringLiteral("x"));
    MessageEdits::classify(body);

    auto known = [](const QString &hash) { return hash.size() % 2 == 0; };
    TextContent::View view = TextContent::read(body.text(), known);
    for (const TextContent::Mention &m : TextContent::listMentions(view.displayText, view.mentions))
        TextContent::mentionLabel(view.displayText, m);
    for (const TextContent::Button &b : view.buttons)
        TextContent::openableButtonUrl(b.value);
    TextContent::read(body.edit().linkpreview(), known);

    if (ControlKinds::classify(body) != 0) {
        const auto &control = body.control();
        RoomStateBody::read(control.update());
        VaultInfo::read(control.update().filevaultinfo());
        RoomRecovery::toFetch(RoomRecovery::read(control.recoveryresponse(), QString()), 5);
        MessageAttributes::apply(body, true, [](const MessageAttributes::Entry &e) { return !e.messageId.isEmpty(); });
    }

    // Applying the body as an edit and as reactions to a copy of itself.
    MessageBody target = body;
    MessageEdits::apply(body, {&target, QStringLiteral("a"), QStringLiteral("a"), 1});
    if (body.has_reactionmessage()) {
        const auto &r = body.reactionmessage();
        ReactionList::apply(&target, QString::fromStdString(r.identifier()), QString::fromStdString(r.messageid()),
                            r.added());
    }
    UploadErrorList::clearServerError(&target);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    MessageBody body;
    const bool complete = MessageBodyCodec::parse(bytes, &body);
    if (!complete) {
        body.Clear();
        if (!body.ParsePartialFromArray(bytes.constData(), bytes.size()))
            return 0;
    }
    readEverything(body);

    // What parsed serialises and parses back to the same bytes.
    bool ok = false;
    const QByteArray again = MessageBodyCodec::serialize(body, &ok);
    MessageBody reparsed;
    if (!ok || !reparsed.ParsePartialFromArray(again.constData(), again.size()))
        abort();
    if (MessageBodyCodec::serialize(reparsed) != again)
        abort();
    if (complete && !reparsed.IsInitialized())
        abort();
    return 0;
}
