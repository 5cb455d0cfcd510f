// The user's own-devices chat: private metadata and messages, fingerprints
// and contact verification.

#include "MlsTestNetwork.h"

#include <QCborMap>
#include <QCborValue>
#include <QTest>

using namespace mlstest;

class tst_MlsPrivate : public QObject
{
    Q_OBJECT

private slots:
    void privateItemsReachOnlyOwnDevices();
    void fingerprintsAgree();
    void verifyContact_data();
    void verifyContact();
};

namespace {

struct TwoDeviceUser
{
    Network net;
    Device *a1 = nullptr;
    Device *a2 = nullptr;
    Device *b = nullptr;

    bool start()
    {
        a1 = &net.add("alice", "alice-1");
        b = &net.add("bob", "bob-1");
        if (!net.settle())
            return false;
        a2 = &net.add("alice", "alice-2"); // joins alice's own-devices chat
        return net.settle();
    }
};

} // namespace

void tst_MlsPrivate::privateItemsReachOnlyOwnDevices()
{
    TwoDeviceUser world;
    QVERIFY(world.start());
    Device &a1 = *world.a1;
    Device &a2 = *world.a2;
    Device &b = *world.b;

    const std::string upload =
        a1.client->set_private_metadata({ChatMetadataItem{"1:chat-x", bytes("pinned"), {}, 2}});
    QTRY_COMPARE(a2.post->privates("ChatEvent").size(), std::size_t(1));
    const auto notice = std::get<ChatEventNotice>(a2.post->privates("ChatEvent").front().kind);
    const auto update = std::get<StateUpdate>(notice.event);
    QCOMPARE(std::get<MetadataKeySet>(std::get<MetadataChanged>(update.items.front().update).change).key,
             std::string("1:chat-x"));
    QCOMPARE(text(*a2.client->get_private_metadata("1:chat-x")), std::string("pinned"));
    QTRY_VERIFY(!a1.post->outcomes("completed").empty());
    QCOMPARE(a1.post->outcomes("completed").back().upload_id, upload);
    const auto ownCopy = std::get<ChatEventNotice>(a1.post->privates("ChatEvent").back().kind);
    QCOMPARE(ownCopy.upload_id, std::optional<std::string>(upload));

    a1.client->send_private_message("p-1", bytes("attributes"));
    QTRY_COMPARE(a2.post->privates("ChatEvent").size(), std::size_t(2));
    const auto message = std::get<ChatEventNotice>(a2.post->privates("ChatEvent").back().kind);
    QCOMPARE(text(std::get<ChatMessage>(message.event).message), std::string("attributes"));
    QTRY_COMPARE(a1.post->privates("Confirmation").size(), std::size_t(1));
    QCOMPARE(std::get<Confirmation>(a1.post->privates("Confirmation").front().kind).upload_id,
             std::string("p-1"));

    QVERIFY(world.net.settle());
    QVERIFY(b.post->outcomes("private").empty());
    QCOMPARE(b.client->get_private_metadata("1:chat-x"), std::optional<Bytes>());
    QVERIFY(a2.post->all().size() == a2.post->outcomes("private").size()); // nothing public
}

void tst_MlsPrivate::fingerprintsAgree()
{
    TwoDeviceUser world;
    QVERIFY(world.start());
    const Bytes own1 = world.a1->client->local_user_fingerprint(std::nullopt);
    const Bytes own2 = world.a2->client->local_user_fingerprint(std::nullopt);
    QCOMPARE(own1.size(), std::size_t(32));
    QCOMPARE(own1, own2);
    const std::optional<Bytes> seenByBob = world.b->client->contact_fingerprint(
        {"alice", world.net.host}, std::nullopt, CancellationToken::init());
    QCOMPARE(seenByBob, std::optional<Bytes>(own1));
    // Once they share a chat, bob reads alice's keys from its roster: the same value.
    world.net.createChat(*world.b, DefaultChatPolicyId::Group, {world.a1});
    QTRY_COMPARE(world.a2->post->messages("Created").size(), std::size_t(1));
    QCOMPARE(world.b->client->contact_fingerprint({"alice", world.net.host}, std::nullopt, nullptr),
             std::optional<Bytes>(own1));
    QCOMPARE(world.b->client->contact_fingerprint({"nobody", world.net.host}, std::nullopt, nullptr),
             std::optional<Bytes>());
}

void tst_MlsPrivate::verifyContact_data()
{
    QTest::addColumn<bool>("rightCode");
    QTest::newRow("right code") << true;
    QTest::newRow("wrong code") << false;
}

void tst_MlsPrivate::verifyContact()
{
    QFETCH(bool, rightCode);
    TwoDeviceUser world;
    QVERIFY(world.start());
    Bytes code = world.a1->client->local_user_fingerprint(std::nullopt);
    if (!rightCode)
        code[5] ^= 0x01;
    const UserDescription alice{"alice", world.net.host};
    QCOMPARE(world.b->client->verify_contact_fingerprint(alice, code, std::nullopt, nullptr),
             rightCode);
    QVERIFY(world.net.settle());
    const std::string key = "2:alice#" + world.net.host;
    const std::optional<Bytes> stored = world.b->client->get_private_metadata(key);
    if (!rightCode) {
        QCOMPARE(stored, std::optional<Bytes>());
        return;
    }
    QVERIFY(stored);
    const QCborMap status =
        QCborValue::fromCbor(QByteArray(reinterpret_cast<const char *>(stored->data()),
                                        qsizetype(stored->size())))
            .toMap();
    QCOMPARE(status[QStringLiteral("verification_status")].toString(), QStringLiteral("verified"));
    world.b->client->unverify_contact_fingerprint(alice);
    QVERIFY(world.net.settle());
    const Bytes after = *world.b->client->get_private_metadata(key);
    QCOMPARE(QCborValue::fromCbor(QByteArray(reinterpret_cast<const char *>(after.data()),
                                             qsizetype(after.size())))
                 .toMap()[QStringLiteral("verification_status")]
                 .toString(),
             QStringLiteral("unverified"));
}

QTEST_GUILESS_MAIN(tst_MlsPrivate)
#include "tst_mls_private.moc"
