// Each record is built by the code that writes it, serialised, and decoded by
// the protobuf compiler to the hand-written text beside this test; the text
// encoded by the compiler parses back to the same bytes.
#include <functional>
#include <memory>

#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "ChatSettings.pb.h"
#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"
#include "ConvoCollection.pb.h"
#include "ConvoListCollection.pb.h"
#include "ConvoPrivateProperties.pb.h"
#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "FileCollection.pb.h"
#include "FileVault.pb.h"
#include "Link.pb.h"
#include "LinkCollection.pb.h"
#include "MessageCollection.pb.h"
#include "ScheduledMeetingInfo.pb.h"
#include "UserCollection.pb.h"
#include "Validation.pb.h"
#include "formats/ChatSettingsRecord.h"
#include "formats/ConvoBackupRecords.h"
#include "formats/ConvoPrivateSettings.h"
#include "formats/ContactRecords.h"
#include "formats/DeviceLinkMessages.h"
#include "formats/FileVaultIndex.h"
#include "formats/MessageCollectionRules.h"
#include "formats/SavedItemCollections.h"

using google::protobuf::Message;
using Builder = std::function<std::unique_ptr<Message>()>;

namespace {

const QByteArray FolderUuid = QByteArray::fromHex("00112233445566778899aabbccddeeff");

template <typename T>
std::unique_ptr<Message> own(const T &m)
{
    return std::make_unique<T>(m);
}

std::unique_ptr<Message> convoBackup()
{
    using R = ConvoBackupRecords;
    ConvoBackup backup;
    R::setHeader(&backup, 1700000000, 60760801);

    auto *convo = backup.add_convos();
    convo->set_vgroupid("d1");
    auto *p = convo->add_participants();
    p->set_idhash("h1");
    p->set_name("a@x");
    convo->mutable_settings()->set_ttl(0);
    convo->mutable_settings()->set_bor(0);
    R::StoredMessage m;
    m.identifier = "m1";
    m.outbox = true;
    m.state = R::OutboxSent;
    m.seconds = 1700000000;
    m.microseconds = 123456;
    m.body = QByteArray::fromHex("0a0161");
    m.senderIdHash = "self";
    m.bor = -1;
    m.destructTime = -1;
    m.messageType = 1000;
    m.rrReceived = true;
    m.rrTimestamp = 1700000100;
    if (R::writeMessage(m, R::Kind::OneToOne, false, nullptr, true, convo->add_messages(), nullptr)
        != R::Result::Written)
        return nullptr;
    convo->set_lastreadtimestamp(1700000000000000ULL);
    convo->set_lastupdatetimestamp(1700000000);
    convo->mutable_privateproperties()->set_pinned(true);
    NotificationInfo unsynced;
    if (ConvoPrivateSettings::backupNotificationInfo({0x01, -1}, &unsynced))
        *convo->mutable_notificationinfo() = unsynced;

    auto *room = backup.add_rooms();
    room->set_vgroupid("Sr");
    R::RoomSnapshot snapshot;
    snapshot.ttl = 60;
    snapshot.title = "Ops";
    snapshot.members = {{"h1", "a@x", "K1"}};
    snapshot.self = {"hs", "me@x", QByteArray()};
    snapshot.selfIsModerator = true;
    snapshot.tdfTags = {"x/y"};
    R::fillRoomState(snapshot, room->mutable_state());
    room->set_lastreadtimestamp(0);
    auto *entry = room->mutable_controlinfo()->add_responses();
    entry->set_msgid("c1");
    entry->set_senderapp("app1");
    entry->set_senderuser("h1");
    entry->set_timestamp(1700000000);
    entry->set_type(4001);
    entry->set_key("k");
    room->set_lastupdatetimestamp(0);
    room->mutable_privateproperties()->set_pinned(false);
    ConvoPrivateSettings::backupNotificationInfo({0x08, 0}, room->mutable_notificationinfo());

    auto *network = backup.add_networkrooms();
    network->set_vgroupid("Sr");
    network->set_networkid("net");

    auto *chat = backup.add_mlschatlist();
    chat->set_chatid(ChatSettingsRecord::chatId("Sabc").toStdString());
    chat->set_lastreadtimestamp(5);
    chat->set_lastupdatetimestamp(6);
    chat->mutable_privateproperties()->set_pinned(false);
    chat->set_convotype(ConvoBackup::MLSChatInfo::ROOM);
    return own(backup);
}

std::unique_ptr<Message> deviceBackup()
{
    ContactBackup contacts;
    contacts.set_version(7);
    auto *c = contacts.add_contacts();
    c->set_idhash("ab12");
    c->set_id("ann@example.org");
    ConvoBackup convos;
    convos.set_version(1);
    convos.add_convos()->set_vgroupid("d1");
    return own(DeviceLinkMessages::deviceBackup(contacts, convos, 60760801));
}

void fillContact(ContactBackup::Contact *c, bool full)
{
    c->set_idhash("ab12");
    c->set_id("ann@example.org");
    if (full)
        c->set_name("Ann B. Cole");
    c->set_starred(full);
    c->set_inactive(false);
    if (full) {
        c->set_verificationstatus(ContactBackup::Contact::VERIFIED);
        c->set_signingkey(std::string("\x01\x02", 2));
    }
    c->set_blocked(false);
    c->set_innetwork(true);
    c->set_roomversion(1);
}

std::unique_ptr<Message> contactBackup()
{
    ContactBackup backup;
    ContactRecords::setHeader(&backup, 1700000000, 60760801);
    ContactRecords::UserSnapshot ann;
    ann.userId = "ann@example.org";
    ann.idHash = "ab12";
    ann.firstName = "Ann";
    ann.middleName = "Beth";
    ann.lastName = "Cole";
    ann.networkId = "n1";
    ann.hasEncryptedSigningKey = true;
    ann.signingKey = QByteArray("\x01\x02", 2);
    ann.starred = true;
    ann.verificationState = 2;
    if (ContactRecords::toContact(ann, ContactRecords::Mode::Backup, true, {true, "selfhash", "n1"},
                                  backup.add_contacts())
        != ContactRecords::Result::Converted)
        return nullptr;
    return own(backup);
}

std::unique_ptr<Message> userCollection()
{
    UserCollection users;
    auto *item = users.add_useritem();
    fillContact(item->mutable_userdata(), false);
    auto *meta = item->mutable_useradditionalmeta();
    meta->set_selfuser(true);
    meta->set_hasprofilepicture(false);
    meta->set_isguest(false);
    meta->set_timeidle(meta->timeidle());  // the default, written
    meta->set_isbot(false);
    meta->set_networkname("Acme");
    meta->set_islocationsharing(false);
    meta->set_isdirectoryuser(false);
    return own(users);
}

std::unique_ptr<Message> messageCollection()
{
    MessageCollection collection;
    auto *item = collection.add_msgitem();
    *item->mutable_msgbody() = MessageCollectionRules::itemBody(nullptr, "ann@example.org", false, 1000, nullptr);
    MessageCollectionRules::StoredMeta stored;
    stored.type = 1000;
    stored.vGroupID = "Gx";
    stored.senderHash = "ab12";
    stored.isRead = true;
    stored.seconds = 1700000000;
    stored.microseconds = 1;
    stored.destructTime = -1;
    stored.msgId = "m1";
    stored.inbox = false;
    stored.retryCount = 3;
    stored.sendStatus = MessageCollectionRules::SendFailed;
    stored.unacknowledgedSendError = true;
    stored.origSendTimestamp = 1700000000000001LL;
    stored.errors = {{42, "cd34", -3, "failed"}};
    MessageCollectionRules::fillMeta(stored, item->mutable_msgmeta());
    collection.set_hasmorebefore(false);
    collection.set_hasmoreafter(true);
    return own(collection);
}

std::unique_ptr<Message> convoCollection()
{
    ConvoCollection collection;
    auto *item = collection.add_convoitem();
    item->mutable_rooms()->set_vgroupid("Gx");
    auto *meta = item->mutable_convometa();
    meta->set_type(ConvoCollection::ConvoMeta::Group);
    meta->set_vgroupid("Gx");
    meta->set_unreadcount(2);
    meta->set_ismuted(true);
    meta->set_muteexpiration(-1);
    meta->set_rbacmask(473);
    meta->set_ismlssynced(true);
    return own(collection);
}

std::unique_ptr<Message> convoListCollection()
{
    ConvoListCollection list;
    auto *item = list.add_convolistitem();
    item->set_vgroupid("d1");
    item->set_convotype(ConvoCollection::ConvoMeta::DM);
    item->set_sorttimestamp(1700000000000000ULL);
    item->set_pinned(true);
    item->set_rbacmask(148);
    return own(list);
}

std::unique_ptr<Message> fileCollection()
{
    FileVault vault;
    FileVaultIndex::prepareWrite(&vault, 1, QUuid::fromRfc4122(FolderUuid));
    MessageBody::File f;
    auto *meta = f.mutable_filemetadata();
    meta->set_guid("F1");
    meta->set_name("a.txt");
    meta->set_mimetype("text/plain");
    meta->set_size(12);
    meta->set_modifiedtimestamp(50);
    FileVaultIndex::saveFile(&vault, f, "ab12", 100, FolderUuid, QString());
    SavedItemCollections::FileRequest request;
    request.legacyEntry = true;
    return own(SavedItemCollections::files(vault, request));
}

std::unique_ptr<Message> linkCollection()
{
    FileVault vault;
    Link link;
    link.set_url("https://example.org/");
    link.set_pagetitle("Example");
    link.set_originallysentbyuser("ab12");
    link.set_originallysenttimestamp(5);
    link.set_pinnedbyuser("cd34");
    link.set_pinnedtimestamp(6);
    FileVaultIndex::saveLink(&vault, link);
    return own(SavedItemCollections::links(vault, "Sroom", [](const QString &key) {
        return key.endsWith("_image");
    }));
}

std::unique_ptr<Message> fileVault()
{
    FileVault vault;
    FileVaultIndex::prepareWrite(&vault, 1700000000, QUuid::fromRfc4122(FolderUuid));
    MessageBody::File f;
    f.mutable_filemetadata()->set_name("a.txt");
    f.mutable_filemetadata()->set_guid("F1");
    if (!FileVaultIndex::saveFile(&vault, f, "ab12", 1700000000, FolderUuid, QString()))
        return nullptr;
    Link link;
    link.set_url("https://example.org/");
    link.set_pinnedbyuser("ab12");
    link.set_pinnedtimestamp(1700000001);
    if (!FileVaultIndex::saveLink(&vault, link))
        return nullptr;
    return own(vault);
}

std::unique_ptr<Message> linkImageData()
{
    LinkImageData data;
    auto *item = data.add_dataitem();
    item->set_imageurl("https://example.org/i.png");
    item->set_ogimage("\x89PNG");
    item->set_faviconurl("");
    item->set_faviconimage("");
    return own(data);
}

std::unique_ptr<Message> link()
{
    Link l;
    l.set_url("https://example.org/");
    l.set_pagetitle("Example");
    l.set_originallysentbyuser("ab12");
    l.set_originallysenttimestamp(5);
    l.set_pinnedbyuser("cd34");
    l.set_pinnedtimestamp(6);
    auto *meta = l.mutable_linkimagemeta();
    meta->set_guid("0a1b2c3d-0000-4000-8000-000000000000");
    meta->set_key(std::string("\x00\x01", 2));
    meta->set_filehash("ff");
    meta->set_domain("store.example.org");
    return own(l);
}

std::unique_ptr<Message> scheduledMeeting()
{
    ScheduledMeetingInfo info;
    info.set_occurrenceid("o1");
    info.set_starttimestamp(100);
    info.mutable_recurrencerule()->set_version(1);
    auto *rule = info.mutable_recurrencerule()->mutable_rule();
    rule->set_freq(WEEKLY);
    rule->add_days(MO);
    rule->add_days(WE);
    rule->set_bymonthday(-3);
    info.add_exceptions(200);
    info.add_exceptions(300);
    info.set_timezone_offset(60);
    return own(info);
}

std::unique_ptr<Message> validateOptions()
{
    proto::ValidateOptions options;
    options.set_required(true);
    options.set_type("integer");
    options.add_repeated(true);
    return own(options);
}

struct Fixture
{
    const char *file;  // schema file
    Builder build;
};

const QMap<QString, Fixture> &fixtures()
{
    static const QMap<QString, Fixture> all{
        {"ConvoPrivateProperties", {"ConvoPrivateProperties.proto", [] {
             ConvoPrivateProperties p;
             p.set_pinned(true);
             return own(p);
         }}},
        {"NotificationInfo", {"ConvoPrivateProperties.proto", [] {
             NotificationInfo info;
             ConvoPrivateSettings::backupNotificationInfo({0x09, -1}, &info);
             return own(info);
         }}},
        {"ChatSettings", {"ChatSettings.proto", [] {
             return own(ChatSettingsRecord::forPinned({false, true, 0x09, -1}, true));
         }}},
        {"DeviceToDevice", {"DeviceToDevice.proto", [] {
             return own(DeviceLinkMessages::verify("MFRGGZDF"));
         }}},
        {"DeviceBackup", {"DeviceBackup.proto", deviceBackup}},
        {"ConvoBackup", {"ConvoBackup.proto", convoBackup}},
        {"ContactBackup", {"ContactBackup.proto", contactBackup}},
        {"UserCollection", {"UserCollection.proto", userCollection}},
        {"MessageCollection", {"MessageCollection.proto", messageCollection}},
        {"ConvoCollection", {"ConvoCollection.proto", convoCollection}},
        {"ConvoListCollection", {"ConvoListCollection.proto", convoListCollection}},
        {"FileCollection", {"FileCollection.proto", fileCollection}},
        {"LinkCollection", {"LinkCollection.proto", linkCollection}},
        {"FileVault", {"FileVault.proto", fileVault}},
        {"LinkImageData", {"Link.proto", linkImageData}},
        {"Link", {"Link.proto", link}},
        {"ScheduledMeetingInfo", {"ScheduledMeetingInfo.proto", scheduledMeeting}},
        {"ValidateOptions", {"Validation.proto", validateOptions}},
    };
    return all;
}

bool runProtoc(const QStringList &args, const QByteArray &input, QByteArray *output)
{
    QProcess protoc;
    const QString includes = qEnvironmentVariable("KORVO_PROTOBUF_INCLUDE");
    QStringList all{"-I" + qEnvironmentVariable("KORVO_PROTO_DIR")};
    for (const QString &dir : includes.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        all << "-I" + dir;
    all << args;
    protoc.start(qEnvironmentVariable("KORVO_PROTOC"), all);
    if (!protoc.waitForStarted())
        return false;
    protoc.write(input);
    protoc.closeWriteChannel();
    if (!protoc.waitForFinished(60000) || protoc.exitCode() != 0) {
        qWarning() << protoc.readAllStandardError();
        return false;
    }
    *output = protoc.readAllStandardOutput();
    return true;
}

QByteArray golden(const QString &name)
{
    QFile f(qEnvironmentVariable("KORVO_TEST_DATA") + "/golden/" + name + ".txtpb");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bytesOf(const Message &m)
{
    return QByteArray::fromStdString(m.SerializeAsString());
}

} // namespace

class tst_StoreGolden : public QObject
{
    Q_OBJECT
private slots:
    void records_data()
    {
        QTest::addColumn<QString>("name");
        for (auto it = fixtures().cbegin(); it != fixtures().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }

    void records()
    {
        QFETCH(QString, name);
        const Fixture &fixture = fixtures()[name];
        const std::unique_ptr<Message> built = fixture.build();
        QVERIFY(built);
        QVERIFY(built->IsInitialized());
        const QString type = QString::fromStdString(built->GetDescriptor()->full_name());
        const QByteArray expected = golden(name);
        QVERIFY2(!expected.isEmpty(), qPrintable(name));

        QByteArray decoded;
        QVERIFY(runProtoc({"--decode=" + type, fixture.file}, bytesOf(*built), &decoded));
        QCOMPARE(QString::fromUtf8(decoded), QString::fromUtf8(expected));

        QByteArray encoded;
        QVERIFY(runProtoc({"--encode=" + type, fixture.file}, expected, &encoded));
        std::unique_ptr<Message> parsed(built->New());
        QVERIFY(parsed->ParseFromArray(encoded.constData(), int(encoded.size())));
        QCOMPARE(bytesOf(*parsed).toHex(), bytesOf(*built).toHex());
    }

    // A field number no schema uses, on every top-level record of the files.
    void unknownFieldsSurvive_data()
    {
        QTest::addColumn<QString>("type");
        for (const char *t : {"ConvoPrivateProperties", "NotificationInfo", "ChatSettings",
                              "DeviceToDevice", "DeviceBackup", "ConvoBackup", "ContactBackup",
                              "UserCollection", "MessageCollection", "ConvoCollection",
                              "ConvoListCollection", "FileCollection", "LinkCollection",
                              "FileVault", "FileVaultFolder", "Link", "LinkImageMeta",
                              "LinkImageData", "LinkImageDataItem", "ScheduledMeetingInfo",
                              "RecurrenceRule", "Rule", "proto.ValidateOptions"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }

    void unknownFieldsSurvive()
    {
        QFETCH(QString, type);
        const auto *descriptor = google::protobuf::DescriptorPool::generated_pool()
                                     ->FindMessageTypeByName(type.toStdString());
        QVERIFY(descriptor);
        const Message *prototype =
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
        std::unique_ptr<Message> message(prototype->New());
        // Field 999: a varint, then a length-delimited field 1000.
        const QByteArray unknown = QByteArray::fromHex("b83e05" "c23e03616263");
        QVERIFY(message->ParsePartialFromArray(unknown.constData(), int(unknown.size())));
        QCOMPARE(QByteArray::fromStdString(message->SerializePartialAsString()).toHex(), unknown.toHex());
    }

    void unknownEnumValuesSurvive_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("rewritten");
        QTest::newRow("meeting frequency 9 goes after the known fields")
            << "Rule" << QByteArray::fromHex("0809" "1002" "1804") << QByteArray::fromHex("1002" "1804" "0809");
        QTest::newRow("unknown day kept") << "Rule" << QByteArray::fromHex("1002" "1008")
                                          << QByteArray::fromHex("1002" "1008");
        QTest::newRow("chat type 7") << "ConvoBackup.MLSChatInfo" << QByteArray::fromHex("3007")
                                     << QByteArray::fromHex("3007");
        QTest::newRow("verification status 5") << "ContactBackup.Contact" << QByteArray::fromHex("3005")
                                               << QByteArray::fromHex("3005");
        QTest::newRow("message type 12345") << "MessageCollection.MessageMeta"
                                            << QByteArray::fromHex("08b960") << QByteArray::fromHex("08b960");
        QTest::newRow("file item type 9") << "FileCollection.FileItem" << QByteArray::fromHex("1009")
                                          << QByteArray::fromHex("1009");
        QTest::newRow("conversation type 5") << "ConvoListCollection.ConvoListItem"
                                             << QByteArray::fromHex("1005") << QByteArray::fromHex("1005");
    }

    void unknownEnumValuesSurvive()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, rewritten);
        const auto *descriptor = google::protobuf::DescriptorPool::generated_pool()
                                     ->FindMessageTypeByName(type.toStdString());
        QVERIFY(descriptor);
        std::unique_ptr<Message> message(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
        QVERIFY(message->ParseFromArray(wire.constData(), int(wire.size())));
        QCOMPARE(bytesOf(*message).toHex(), rewritten.toHex());
    }

    void unknownFrequencyIsNotSet()
    {
        Rule rule;
        QVERIFY(rule.ParseFromString(QByteArray::fromHex("0809").toStdString()));
        QVERIFY(!rule.has_freq());
        QCOMPARE(rule.freq(), DAILY);
    }

    void defaults()
    {
        MessageCollection::MessageMeta meta;
        QCOMPARE(meta.type(), MessageCollection::MessageMeta::MsgType_DecryptError);
        UserCollection::ContactMeta contact;
        QCOMPARE(contact.timeidle(), qint64(-1));
        FileVault vault;
        QCOMPARE(vault.version(), quint64(1));
        QVERIFY(!vault.has_version());
        ConvoCollection::ConvoMeta convo;
        QCOMPARE(convo.type(), ConvoCollection::ConvoMeta::Room);
    }

    void deprecatedLinkFields()
    {
        const auto *d = Link::descriptor();
        QVERIFY(d->FindFieldByName("image")->options().deprecated());
        QVERIFY(d->FindFieldByName("favIcon")->options().deprecated());
        QVERIFY(!d->FindFieldByName("url")->options().deprecated());
    }

    void fileOptions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("javaPackage");
        QTest::addColumn<QString>("outerClass");
        QTest::newRow("links") << "Link.proto" << "com.korvo.proto" << "LinkProto";
        QTest::newRow("private properties") << "ConvoPrivateProperties.proto" << "com.korvo.proto"
                                            << "ConvoPrivatePropertiesProto";
        QTest::newRow("chat settings") << "ChatSettings.proto" << "com.korvo.proto" << "ChatSettingsProto";
        QTest::newRow("meetings") << "ScheduledMeetingInfo.proto" << "com.korvo.proto" << "ScheduledMeetingInfoProto";
        QTest::newRow("contacts") << "ContactBackup.proto" << "com.korvo.proto" << "ContactBackupProto";
        QTest::newRow("conversations") << "ConvoBackup.proto" << "com.korvo.proto" << "ConvoBackupProto";
        QTest::newRow("device link") << "DeviceToDevice.proto" << "com.korvo.proto" << "DeviceToDeviceProto";
        QTest::newRow("device backup") << "DeviceBackup.proto" << "com.korvo.proto" << "DeviceSyncProto";
        QTest::newRow("vault") << "FileVault.proto" << "com.korvo.proto" << "FileVaultProto";
        QTest::newRow("validation") << "Validation.proto" << "com.korvo.proto" << "";
        QTest::newRow("messages for the web") << "MessageCollection.proto" << "" << "";
        QTest::newRow("conversations for the web") << "ConvoCollection.proto" << "" << "";
        QTest::newRow("list for the web") << "ConvoListCollection.proto" << "" << "";
        QTest::newRow("users for the web") << "UserCollection.proto" << "" << "";
        QTest::newRow("files for the web") << "FileCollection.proto" << "" << "";
        QTest::newRow("links for the web") << "LinkCollection.proto" << "" << "";
    }

    void fileOptions()
    {
        QFETCH(QString, file);
        QFETCH(QString, javaPackage);
        QFETCH(QString, outerClass);
        const auto *fd = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(file.toStdString());
        QVERIFY(fd);
        QCOMPARE(QString::fromStdString(fd->options().java_package()), javaPackage);
        QCOMPARE(QString::fromStdString(fd->options().java_outer_classname()), outerClass);
        QCOMPARE(fd->options().has_java_package(), !javaPackage.isEmpty());
        QCOMPARE(QString::fromStdString(fd->package()), file == "Validation.proto" ? "proto" : "");
    }
};

QTEST_GUILESS_MAIN(tst_StoreGolden)
#include "tst_StoreGolden.moc"
