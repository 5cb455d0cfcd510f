// The web view's exports of the conversation list, one conversation and
// search hits, over the stored fixture list after a load. The serialised
// collections are also written for the independent Python reader.

#include "ConvoListLoadFixture.h"

#include "messaging/KorvoRoomStateEvent.h"
#include "support/LogCapture.h"

#include "ConvoCollection.pb.h"
#include "ConvoListCollection.pb.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;
using F = ConvoListLoadFixture;

class tst_KorvoConvoExports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listSkipsUnsyncedRoomsButExportsThemById();
    void mlsChatsVanishWhileMlsIsDisabled();
    void listItemFields();
    void convoCollectionMeta();
    void searchSortsNumericallyAndCountsExistingEntries();
    void searchIgnoresCaseAndBlankText();
    void collectionsForTheReader();

private:
    void loadFixture();
    static QStringList idsOf(const ConvoListCollection &collection);
    static QStringList idsOf(const QJsonArray &array);
    static bool writeOut(const QString &name, const google::protobuf::Message &message);

    std::unique_ptr<ConvoListLoadFixture> m_fx;
};

void tst_KorvoConvoExports::init()
{
    m_fx = std::make_unique<ConvoListLoadFixture>();
    QVERIFY(m_fx->isReady());
    loadFixture();
}

void tst_KorvoConvoExports::cleanup()
{
    m_fx.reset();
}

// The fixture list with names and facts the exports show; the titled room
// and the first group hold a room-state event, the second group was
// downgraded from MLS, the untitled rooms have no event.
void tst_KorvoConvoExports::loadFixture()
{
    QVERIFY(m_fx->seedFixture());
    const struct { const char *id; const char *name; } names[] = {
        {"bob@example.com", "Bob Stone"}, {"erin@example.com", "Erin Stone"},
        {"fred@example.com", "Fred Lake"}, {"gina@example.com", "Gina Lake"}};
    for (const auto &n : names)
        m_fx->base.user(QLatin1String(n.id))->userCustomName = QLatin1String(n.name);
    KorvoUser *erin = m_fx->base.user(QStringLiteral("erin@example.com"));
    erin->networkId = QStringLiteral("other-network");
    erin->isInactive = true;
    m_fx->base.user(QStringLiteral("fred@example.com"))->isBot = true;

    qint64 elapsed = 0;
    QVERIFY(KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed) == F::fixtureRows);
    for (const QString &id : {F::roomTitled, F::groupFewModerators}) {
        auto event = std::make_unique<KorvoCore::KorvoRoomStateEvent>();
        event->kind = 1;
        event->type = 4001;
        event->msgId = QStringLiteral("event-") + id.left(4);
        QVERIFY(m_fx->listed(id)->applyRoomStateEvent(std::move(event)));
    }
    m_fx->listed(F::groupInStep)->isMLSDowngrade = true;

    KorvoConvo *room = m_fx->listed(F::roomTitled);
    room->setModerators({m_fx->base.self, m_fx->base.user(QStringLiteral("bob@example.com"))});
    room->masterOfRoom = true;
    room->setPinned(true);
    room->setNotificationInfo(0x21, 1234, false, false, true);
    room->roomPurpose = QStringLiteral("Weekly planning");
    room->tdfTags = QJsonArray{QStringLiteral("org/unit/secret"), QStringLiteral("plain")};

    KorvoConvo *dm = m_fx->listed(F::dmWithMessages);
    dm->unreadMessages = 1;
    dm->unreadErrors = 2;
    KorvoConvo *mls = m_fx->listed(F::mlsChat);
    mls->rbacMask = 0x3f;
    mls->isMLSSynced = false;

    // Distinct sort times; two of them differ in their number of digits.
    const QList<QPair<QString, qint64>> times = {
        {F::dmWithMessages, 1000000}, {F::dmBadBor, 999999}, {F::mlsChat, 50},
        {F::groupFewModerators, 40},  {F::groupInStep, 30},  {F::roomTitled, 20},
        {F::roomUntitled, 10},        {F::roomZeroTtl, 5}};
    for (const auto &t : times) {
        m_fx->listed(t.first)->lastSortingTimestamp = t.second;
        m_fx->listed(t.first)->lastInboxTimestamp = t.second + 1;
    }
}

QStringList tst_KorvoConvoExports::idsOf(const ConvoListCollection &collection)
{
    QStringList ids;
    for (const auto &item : collection.convolistitem())
        ids << QString::fromStdString(item.vgroupid());
    ids.sort();
    return ids;
}

QStringList tst_KorvoConvoExports::idsOf(const QJsonArray &array)
{
    QStringList ids;
    for (const QJsonValue &v : array)
        ids << v.toObject().value(QStringLiteral("vgroupId")).toString();
    return ids;
}

bool tst_KorvoConvoExports::writeOut(const QString &name, const google::protobuf::Message &message)
{
    const QString dir = qEnvironmentVariable("KORVO_CONVO_EXPORTS_OUT");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    const std::string bytes = message.SerializeAsString();
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

void tst_KorvoConvoExports::listSkipsUnsyncedRoomsButExportsThemById()
{
    std::unique_ptr<ConvoListCollection> all(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), {}));
    QVERIFY(all);
    QStringList expected{F::dmBadBor, F::dmWithMessages, F::mlsChat, F::groupFewModerators, F::groupInStep,
                         F::roomTitled};
    expected.sort();
    QCOMPARE(idsOf(*all), expected);

    LogCapture log;
    std::unique_ptr<ConvoListCollection> one(
        KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), F::roomUntitled));
    QVERIFY(one);
    QCOMPARE(idsOf(*one), QStringList{F::roomUntitled});
    QVERIFY(log.lines(QtDebugMsg).contains(
        QStringLiteral("KorvoConvo::exportConvoListCollection - web has received a vgroupId for a room that is not synced")));
    QCOMPARE(KorvoConvo::toConvoCollection(F::roomUntitled), nullptr);
    QCOMPARE(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), QStringLiteral("Sunknown")), nullptr);
    QCOMPARE(KorvoConvo::toConvoCollection(QString()), nullptr);
}

void tst_KorvoConvoExports::mlsChatsVanishWhileMlsIsDisabled()
{
    m_fx->services.mlsState = 1;
    std::unique_ptr<ConvoListCollection> all(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), {}));
    QVERIFY(all);
    QVERIFY(!idsOf(*all).contains(F::mlsChat));
    QCOMPARE(all->convolistitem_size(), 5);
    QCOMPARE(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), F::mlsChat), nullptr);
    QCOMPARE(KorvoConvo::toConvoCollection(F::mlsChat), nullptr);
    QVERIFY(writeOut(QStringLiteral("list_mls_disabled.bin"), *all));
    m_fx->services.mlsState = 0;
    std::unique_ptr<ConvoCollection> back(KorvoConvo::toConvoCollection(F::mlsChat));
    QVERIFY(back);
}

void tst_KorvoConvoExports::listItemFields()
{
    m_fx->services.government = true;
    m_fx->base.user(QStringLiteral("gina@example.com"))->flags = 1;
    m_fx->services.typingManager = true;
    m_fx->services.typing = {F::dmWithMessages};
    std::unique_ptr<ConvoListCollection> all(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), {}));
    QVERIFY(all);
    QHash<QString, ConvoListCollection_ConvoListItem> items;
    for (const auto &item : all->convolistitem())
        items.insert(QString::fromStdString(item.vgroupid()), item);

    const auto &room = items.value(F::roomTitled);
    QCOMPARE(room.convotype(), ConvoCollection_ConvoMeta::Room);
    QCOMPARE(QString::fromStdString(room.convotitle()), QStringLiteral("Planning"));
    QCOMPARE(room.moderatorcount(), 2u);
    QVERIFY(room.ismoderator() && room.pinned() && room.ismuted() && room.containsexternal());
    QCOMPARE(room.rbacmask(), 511u);
    QVERIFY(!room.has_dmuserid() && !room.has_groupmembercount());
    QVERIFY(room.has_mentioncount());

    const auto &group = items.value(F::groupFewModerators);
    QCOMPARE(group.convotype(), ConvoCollection_ConvoMeta::Group);
    QCOMPARE(QString::fromStdString(group.convotitle()), QStringLiteral("Bob Stone, Erin Stone, Fred Lake"));
    QCOMPARE(group.groupmembercount(), 4u);
    QCOMPARE(group.rbacmask(), 473u);
    QVERIFY(!group.crossboundary());
    QVERIFY(items.value(F::groupInStep).crossboundary());

    const auto &dm = items.value(F::dmWithMessages);
    QCOMPARE(dm.convotype(), ConvoCollection_ConvoMeta::DM);
    QCOMPARE(QString::fromStdString(dm.convotitle()), QStringLiteral("Erin Stone"));
    QCOMPARE(QString::fromStdString(dm.dmuserid()), QStringLiteral("erin@example.com"));
    QVERIFY(!dm.dmuserhash().empty());
    QVERIFY(dm.inactive() && !dm.isbot() && dm.containsexternal() && dm.typing());
    QCOMPARE(dm.unreadcount(), 1u);
    QCOMPARE(dm.unacknowledgedsenderrorcount(), 2u);
    QCOMPARE(dm.sorttimestamp(), 1000000u);
    QCOMPARE(dm.displaytimestamp(), 1000001u);
    QCOMPARE(dm.rbacmask(), 148u);
    QVERIFY(!dm.has_mentioncount() && !dm.has_moderatorcount());
    QVERIFY(dm.ismlssynced());
    QVERIFY(items.value(F::dmBadBor).has_typing() && !items.value(F::dmBadBor).typing());

    const auto &mls = items.value(F::mlsChat);
    QVERIFY(mls.ismls() && !mls.ismlssynced() && mls.isbot());
    QCOMPARE(mls.rbacmask(), 0x3fu);

    // Without the typing manager the field is absent.
    m_fx->services.typingManager = false;
    std::unique_ptr<ConvoListCollection> one(
        KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), F::dmWithMessages));
    QVERIFY(!one->convolistitem(0).has_typing());
    m_fx->services.government = false;
    one.reset(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), F::groupInStep));
    QVERIFY(!one->convolistitem(0).has_crossboundary());
}

void tst_KorvoConvoExports::convoCollectionMeta()
{
    KorvoConvo *room = m_fx->listed(F::roomTitled);
    KorvoUser *bob = m_fx->base.user(QStringLiteral("bob@example.com"));
    room->setUnauthorizedUsers({bob->serverIdHash()});
    room->setBotWarning(true, false);
    std::unique_ptr<ConvoCollection> plain(KorvoConvo::toConvoCollection(F::roomTitled));
    QVERIFY(plain);
    const ConvoCollection_ConvoMeta &meta = plain->convoitem(0).convometa();
    QCOMPARE(meta.members_size(), 3);
    for (const auto &member : meta.members())
        QVERIFY(!member.has_isunauthorized());
    QVERIFY(!meta.has_guardwarning() && !meta.has_guardtext());
    QVERIFY(meta.botwarning());

    m_fx->services.tdf = true;
    m_fx->services.guardManager = true;
    m_fx->services.guards.insert(F::roomTitled, {true, false, QStringLiteral("ignored"), QStringLiteral("#ff0000")});
    std::unique_ptr<ConvoCollection> full(KorvoConvo::toConvoCollection(F::roomTitled));
    const ConvoCollection_ConvoMeta &m = full->convoitem(0).convometa();
    // Members in order, then the self user.
    QCOMPARE(m.members(0).isunauthorized(), true);
    QCOMPARE(m.members(0).moderator(), true);
    QCOMPARE(m.members(1).isunauthorized(), false);
    QCOMPARE(m.members(1).moderator(), false);
    QCOMPARE(m.members(2).user().useradditionalmeta().selfuser(), true);
    QCOMPARE(m.members(2).moderator(), true);
    QVERIFY(m.guardwarning());
    QCOMPARE(QString::fromStdString(m.guardtext()), QStringLiteral("<invalid label>"));
    QCOMPARE(QString::fromStdString(m.guardtagcolor()), QStringLiteral("#000000"));
    QVERIFY(writeOut(QStringLiteral("collection_room.bin"), *full));

    std::unique_ptr<ConvoCollection> dm(KorvoConvo::toConvoCollection(F::dmWithMessages));
    QVERIFY(dm);
    const ConvoCollection_ConvoMeta &d = dm->convoitem(0).convometa();
    QVERIFY(!d.has_description() && !d.has_mentioncount() && d.shortenedtdftags_size() == 0);
    QCOMPARE(d.members_size(), 2);
    QVERIFY(!dm->convoitem(0).has_rooms());
    QVERIFY(writeOut(QStringLiteral("collection_dm.bin"), *dm));
}

void tst_KorvoConvoExports::searchSortsNumericallyAndCountsExistingEntries()
{
    QJsonArray all;
    KorvoConvo::appendSearchResultJson(all, QStringLiteral("stone"), -1);
    // 1000000 before 999999; unsynced rooms are never hits.
    QCOMPARE(idsOf(all), (QStringList{F::dmWithMessages, F::dmBadBor, F::groupFewModerators}));
    QCOMPARE(all.at(0).toObject(),
             (QJsonObject{{QStringLiteral("type"), QStringLiteral("convo")},
                          {QStringLiteral("convoName"), QStringLiteral("Erin Stone")},
                          {QStringLiteral("vgroupId"), F::dmWithMessages},
                          {QStringLiteral("isRoom"), false}}));

    QJsonArray two{QStringLiteral("a"), QStringLiteral("b")};
    KorvoConvo::appendSearchResultJson(two, QStringLiteral("stone"), 3);
    QCOMPARE(two.size(), 3);
    QCOMPARE(two.at(2).toObject().value(QStringLiteral("vgroupId")).toString(), F::dmWithMessages);

    QJsonArray rooms;
    KorvoConvo::appendSearchResultJson(rooms, QStringLiteral("plan"), 10);
    QCOMPARE(rooms.size(), 1);
    QVERIFY(rooms.at(0).toObject().value(QStringLiteral("isRoom")).toBool());
    KorvoConvo::appendSearchResultJson(rooms, QStringLiteral("Recovered"), 10);
    QCOMPARE(rooms.size(), 1);
}

void tst_KorvoConvoExports::searchIgnoresCaseAndBlankText()
{
    QJsonArray hits;
    KorvoConvo::appendSearchResultJson(hits, QStringLiteral("   "), -1);
    QVERIFY(hits.isEmpty());
    KorvoConvo::appendSearchResultJson(hits, QStringLiteral("GINA L"), -1);
    QCOMPARE(idsOf(hits), QStringList{F::groupInStep});
    hits = {};
    KorvoConvo::appendSearchResultJson(hits, QStringLiteral("lake"), 0);
    QVERIFY(hits.isEmpty());
}

void tst_KorvoConvoExports::collectionsForTheReader()
{
    std::unique_ptr<ConvoListCollection> all(KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), {}));
    std::unique_ptr<ConvoListCollection> one(
        KorvoConvo::exportConvoListCollection(m_fx->base.session.get(), F::roomUntitled));
    QVERIFY(all && one);
    QVERIFY(writeOut(QStringLiteral("list_all.bin"), *all));
    QVERIFY(writeOut(QStringLiteral("list_unsynced_room.bin"), *one));
}

QTEST_GUILESS_MAIN(tst_KorvoConvoExports)
#include "tst_KorvoConvoExports.moc"
