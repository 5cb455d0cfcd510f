// Feeds arbitrary bytes to every reader of stored and received records: the
// device link receiver (with a stand-in cipher that opens anything), the
// conversation and contact backup restores, the file vault and its
// collections, chat settings and notification info.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QtGlobal>

#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"
#include "DeviceBackup.pb.h"
#include "FileVault.pb.h"
#include "Link.pb.h"
#include "compression/ZlibStream.h"
#include "formats/ChatSettingsRecord.h"
#include "formats/ContactRecords.h"
#include "formats/ConvoBackupRecords.h"
#include "formats/ConvoPrivateSettings.h"
#include "formats/DeviceLinkCipher.h"
#include "formats/DeviceLinkReceiver.h"
#include "formats/FileVaultIndex.h"
#include "formats/LinkPreviewImages.h"
#include "formats/SavedItemCollections.h"

namespace {

// Opens a ciphertext whose first byte is odd to the bytes after it, so the
// fuzzer reaches both a refused decryption and the inflate and parse steps
// behind a good one. (The first byte of a zlib stream is always even, so it
// must not be part of what the cipher hands on.)
class OpenCipher : public DeviceLinkCipher
{
public:
    QByteArray publicKey() const override { return "pub"; }
    QByteArray encrypt(const QByteArray &plain, const QByteArray &) override
    {
        return '\x01' + plain;
    }
    bool decrypt(const QByteArray &sealed, const QByteArray &, QByteArray *plain) override
    {
        if (sealed.isEmpty() || !(sealed.at(0) & 1))
            return false;
        *plain = sealed.mid(1);
        return true;
    }
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

template <typename T>
void checkRoundTrip(const T &message)
{
    // What parsed must serialise and parse back to the same bytes.
    const std::string once = message.SerializePartialAsString();
    T again;
    if (!again.ParsePartialFromString(once) || again.SerializePartialAsString() != once)
        __builtin_trap();
}

void convoBackup(const ConvoBackup &backup)
{
    checkRoundTrip(backup);
    QString error;
    for (const auto &room : backup.rooms()) {
        ConvoBackupRecords::checkRoom(room, &error);
        ConvoBackupRecords::restoredVault(room.state(), {}, nullptr);
        for (const auto &m : room.messages())
            ConvoBackupRecords::readMessage(m, "self", 60, room.lastreadtimestamp());
    }
    for (const auto &convo : backup.convos()) {
        ConvoBackupRecords::checkConvo(convo, &error);
        for (const auto &m : convo.messages())
            ConvoBackupRecords::readMessage(m, "self", 0, convo.lastreadtimestamp());
    }
    for (const auto &chat : backup.mlschatlist())
        ConvoBackupRecords::vGroupIdOf(chat);
    ConvoBackupRecords::unknownMembers(backup, [](const QString &h) { return h.size() % 2; });
}

void contactBackup(const ContactBackup &backup)
{
    checkRoundTrip(backup);
    ContactRecords::restoreReportHeader(backup);
    for (const auto &contact : backup.contacts()) {
        if (ContactRecords::isRestorable(contact))
            ContactRecords::splitName(QString::fromStdString(contact.name()));
    }
}

void fileVault(const QByteArray &bytes)
{
    FileVault vault;
    if (!vault.ParseFromArray(bytes.constData(), int(bytes.size())))
        return;
    checkRoundTrip(vault);
    FileVaultIndex::StoredCopy copy;
    FileVaultIndex::takeIn(bytes, 1, &copy);
    FileVaultIndex::fileGuids(bytes);
    SavedItemCollections::links(vault, "Sroom", [](const QString &) { return true; });
    SavedItemCollections::FileRequest request;
    request.legacyEntry = true;
    SavedItemCollections::files(vault, request);
    for (const auto &folder : vault.folders()) {
        request.folderUuid = SavedItemCollections::uuidText(folder.uuid());
        SavedItemCollections::files(vault, request);
    }
    if (vault.files_size() > 0) {
        request = {};
        request.fileGuid = QString::fromStdString(vault.files(0).filemetadata().guid());
        SavedItemCollections::files(vault, request);
    }
    request = {};
    request.legacyListing = true;
    SavedItemCollections::files(vault, request);
    FileVaultIndex::prepareWrite(&vault, 2);
    FileVaultIndex::createFolder(&vault, QByteArray(), "new", "u", 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(installed);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    OpenCipher primary, alternate;
    DeviceLinkReceiver receiver(&primary, &alternate);
    receiver.receive(bytes);
    if (const DeviceBackup *backup = receiver.backup()) {
        contactBackup(backup->contactbackup());
        convoBackup(backup->convobackup());
    }

    QByteArray inflated;
    ZlibStream::inflate(bytes, &inflated, 1 << 20);

    DeviceBackup device;
    if (device.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        checkRoundTrip(device);
        contactBackup(device.contactbackup());
        convoBackup(device.convobackup());
    }
    ConvoBackup convos;
    if (convos.ParseFromArray(bytes.constData(), int(bytes.size())))
        convoBackup(convos);
    ContactBackup contacts;
    if (contacts.ParseFromArray(bytes.constData(), int(bytes.size())))
        contactBackup(contacts);
    fileVault(bytes);

    LinkImageData bundle;
    if (bundle.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        google::protobuf::RepeatedPtrField<Link> links;
        for (const auto &item : bundle.dataitem())
            links.Add()->set_imageurl(item.imageurl());
        LinkPreviewImages::attach(links, bundle);
    }

    ChatSettingsRecord::ConvoState state;
    ChatSettingsRecord::read("Sx", bytes, &state, nullptr);
    ConvoPrivateSettings::Values values;
    ConvoPrivateSettings::loadStored(bytes, &values);
    return 0;
}
