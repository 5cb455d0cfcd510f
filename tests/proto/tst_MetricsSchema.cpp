// The compiled metrics schemas: known bytes of single records and the wire
// rules (closed enums, presence, unknown fields, the annotations).
#include <QtTest>

#include "KorvoClientMetricsEvents.pb.h"
#include "Validation.pb.h"

#include <functional>

using Envelope = proto::KorvoClientMetricsEvents;
using Event = proto::KorvoClientMetricsEvents_MetricsEvent;

namespace {

QByteArray bytesOf(const google::protobuf::MessageLite &message)
{
    const std::string wire = message.SerializeAsString();
    return QByteArray(wire.data(), qsizetype(wire.size()));
}

QByteArray hex(const char *spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

} // namespace

using Maker = std::function<QByteArray()>;
Q_DECLARE_METATYPE(Maker)

class tst_MetricsSchema : public QObject
{
    Q_OBJECT

private slots:
    void knownBytes_data();
    void knownBytes();
    void unknownSchemaVersionIsKeptAndWrittenBack();
    void schemaVersionNames();
    void unknownFieldOfIntegrationTestAttributesIsKept();
    void selectingAnotherMemberDropsTheFirst();
    void encryptionTypeDefaultsToKorvo_data();
    void encryptionTypeDefaultsToKorvo();
    void closedEnumKeepsUndeclaredNumber();
    void annotationsReadBack();
    void malformedBytesFailToParse_data();
    void malformedBytesFailToParse();
};

void tst_MetricsSchema::knownBytes_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty envelope") << Maker([] {
        Envelope envelope;
        envelope.set_schemaversion(Envelope::SCHEMA_VERSION_LATEST);
        envelope.mutable_metadata();
        return bytesOf(envelope);
    }) << hex("08 28 12 00");
    QTest::newRow("priority set to info") << Maker([] {
        Event event;
        event.set_priority(Event::PRIORITY_INFO);
        return bytesOf(event);
    }) << hex("08 00");
    QTest::newRow("priority never set") << Maker([] { return bytesOf(Event()); }) << QByteArray();
    QTest::newRow("convo switch") << Maker([] {
        proto::ConvoSwitchEvent r;
        r.set_eventtype(proto::ConvoSwitchEvent::CONVO_SWITCH_TIME);
        r.mutable_attributes()->set_isconvocached(true);
        r.mutable_attributes()->set_isfirstconvoload(false);
        r.mutable_metrics()->set_switchtime(250);
        r.mutable_metrics()->set_nummessagesrendered(30);
        return bytesOf(r);
    }) << hex("08 01 12 04 08 01 10 00 1a 05 08 fa 01 10 1e");
    QTest::newRow("http error 404 /v2/x") << Maker([] {
        proto::HttpErrorEvent r;
        r.set_eventtype(proto::HttpErrorEvent::HTTP_ERROR_4XX);
        r.mutable_attributes()->set_httpstatuscode(404);
        r.mutable_attributes()->set_endpoint("/v2/x");
        r.mutable_metrics()->set_count(1);
        return bytesOf(r);
    }) << hex("08 01 12 0a 08 94 03 12 05 2f 76 32 2f 78 1a 02 08 01");
    QTest::newRow("launch 1234 ms") << Maker([] {
        proto::LaunchTtiEvent r;
        r.set_eventtype(proto::LaunchTtiEvent::LAUNCH_TTI_TIME);
        r.mutable_attributes()->set_launchtype(proto::LaunchTtiEvent::LAUNCH_TYPE_COLD);
        r.mutable_metrics()->set_timetolaunch(1234);
        return bytesOf(r);
    }) << hex("08 01 12 02 20 01 1a 03 08 d2 09");
    QTest::newRow("local storage 1000 bytes") << Maker([] {
        proto::LocalStorageEvent r;
        r.set_eventtype(proto::LocalStorageEvent::LOCAL_STORAGE_USAGE);
        r.mutable_metrics()->set_databasesizebytes(1000);
        r.mutable_metrics()->set_availablediskspacebytes(0);
        return bytesOf(r);
    }) << hex("08 01 12 05 08 e8 07 10 00");
    QTest::newRow("telemetry metrics") << Maker([] {
        proto::NetworkTelemetryWebSocketEvent_Metrics m;
        m.set_roundtriplatencies(std::string("\x12\x29", 2));
        m.set_samplingperiod(30000);
        return bytesOf(m);
    }) << hex("0a 02 12 29 10 b0 ea 01");
    QTest::newRow("mute 8 hours from a group's list") << Maker([] {
        proto::MuteNotificationsEvent r;
        r.set_eventtype(proto::MuteNotificationsEvent::MUTE_NOTIFICATIONS_MUTE_STARTED);
        auto *a = r.mutable_attributes();
        a->set_muteduration(proto::MuteNotificationsEvent::MUTE_DURATION_EIGHT_HOURS);
        a->set_allowselfmentions(false);
        a->set_allowallmentions(false);
        a->set_syncdevices(false);
        a->set_convotype(proto::CONVO_TYPE_GROUP);
        a->set_eventuilocation(proto::MuteNotificationsEvent::EVENT_UI_LOCATION_CONVO_LIST);
        return bytesOf(r);
    }) << hex("08 01 12 0c 08 02 10 00 18 00 20 00 28 02 30 02");
    QTest::newRow("difference -1 in ten bytes") << Maker([] {
        proto::MemoryUsageEvent_Metrics m;
        m.set_difference(-1);
        return bytesOf(m);
    }) << hex("38 ff ff ff ff ff ff ff ff ff 01");
    QTest::newRow("decodeStatus -1 in ten bytes") << Maker([] {
        proto::KorvoClientMetricsEvents_DecryptionEvent_Attributes a;
        a.set_decodestatus(-1);
        return bytesOf(a);
    }) << hex("20 ff ff ff ff ff ff ff ff ff 01");
    QTest::newRow("banner cause unspecified") << Maker([] {
        proto::WaitingForNetworkBannerEvent_Attributes a;
        a.set_bannerstate(proto::WaitingForNetworkBannerEvent::BANNER_STATE_UNSPECIFIED);
        return bytesOf(a);
    }) << hex("08 00");
    QTest::newRow("oidc success") << Maker([] {
        proto::OidcRedirectEvent r;
        r.set_eventtype(proto::OidcRedirectEvent::OIDC_REDIRECT_SUCCESS);
        r.mutable_attributes();
        r.mutable_metrics()->set_count(1);
        return bytesOf(r);
    }) << hex("08 01 12 00 1a 02 08 01");
    QTest::newRow("key storage fields 16 and 17") << Maker([] {
        proto::KeyStorageEvent_Metrics m;
        m.set_keychaindurationms(1);
        m.set_ismigration(true);
        return bytesOf(m);
    }) << hex("80 01 01 88 01 01");
    QTest::newRow("file cache floats little-endian") << Maker([] {
        proto::FileCacheCleanupEvent_Metrics m;
        m.set_freespacebeforecleanuppercent(1.0f);
        return bytesOf(m);
    }) << hex("25 00 00 80 3f");
    QTest::newRow("event member under its kind") << Maker([] {
        Event event;
        event.mutable_appusage()->set_eventtype(proto::AppUsageEvent::APP_USAGE_ACTIVE);
        return bytesOf(event);
    }) << hex("ba 06 02 08 01");
}

void tst_MetricsSchema::knownBytes()
{
    QFETCH(Maker, make);
    QFETCH(QByteArray, expected);
    QCOMPARE(make().toHex(' '), expected.toHex(' '));
}

void tst_MetricsSchema::unknownSchemaVersionIsKeptAndWrittenBack()
{
    Envelope envelope;
    QVERIFY(envelope.ParseFromString(std::string("\x08\x29\x12\x00", 4)));
    QVERIFY(!envelope.has_schemaversion());
    QCOMPARE(envelope.schemaversion(), Envelope::SCHEMA_VERSION_UNSPECIFIED);
    QCOMPARE(bytesOf(envelope).toHex(' '), hex("12 00 08 29").toHex(' '));
}

void tst_MetricsSchema::schemaVersionNames()
{
    QCOMPARE(QByteArray::fromStdString(Envelope::SchemaVersion_Name(Envelope::SCHEMA_VERSION_4_0_36)),
             QByteArray("SCHEMA_VERSION_4_0_36"));
    Envelope::SchemaVersion parsed = Envelope::SCHEMA_VERSION_UNSPECIFIED;
    QVERIFY(Envelope::SchemaVersion_Parse("SCHEMA_VERSION_LATEST", &parsed));
    QCOMPARE(int(parsed), 40);
    QVERIFY(Envelope::SchemaVersion_IsValid(40));
    QVERIFY(!Envelope::SchemaVersion_IsValid(41));
    QVERIFY(proto::ConvoType_IsValid(3));
    QVERIFY(!proto::ConvoType_IsValid(4));
}

void tst_MetricsSchema::unknownFieldOfIntegrationTestAttributesIsKept()
{
    const std::string wire("\x08\x05\x10\x07\x20\x01", 6); // apiCode 5, field 2 = 7, koa 1
    proto::KorvoClientMetricsEvents_IntegrationTestEvent_Attributes attributes;
    QVERIFY(attributes.ParseFromString(wire));
    QCOMPARE(attributes.apicode(), 5);
    QCOMPARE(attributes.GetReflection()->GetUnknownFields(attributes).field_count(), 1);
    QCOMPARE(bytesOf(attributes).toHex(' '), hex("08 05 20 01 10 07").toHex(' '));
}

void tst_MetricsSchema::selectingAnotherMemberDropsTheFirst()
{
    Event event;
    event.mutable_readsync()->set_eventtype(proto::ReadSyncEvent::READ_SYNC_COMPLETE_SUCCESS);
    event.mutable_oidcredirect()->set_eventtype(proto::OidcRedirectEvent::OIDC_REDIRECT_SUCCESS);
    QCOMPARE(int(event.event_case()), 117);
    QVERIFY(!event.has_readsync());
    QCOMPARE(bytesOf(event).toHex(' '), hex("aa 07 02 08 01").toHex(' '));
}

void tst_MetricsSchema::encryptionTypeDefaultsToKorvo_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("decryption");
    QTest::newRow("decryption attributes without field 5") << hex("20 00") << true;
    QTest::newRow("msn attributes without field 4") << hex("08 01") << false;
}

void tst_MetricsSchema::encryptionTypeDefaultsToKorvo()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, decryption);
    const std::string bytes = wire.toStdString();
    if (decryption) {
        proto::KorvoClientMetricsEvents_DecryptionEvent_Attributes a;
        QVERIFY(a.ParseFromString(bytes));
        QVERIFY(!a.has_encryptiontype());
        QCOMPARE(a.encryptiontype(), proto::ENCRYPTION_TYPE_KORVO);
        QCOMPARE(bytesOf(a), wire);
        a.set_encryptiontype(proto::ENCRYPTION_TYPE_MLS);
        a.Clear();
        QCOMPARE(a.encryptiontype(), proto::ENCRYPTION_TYPE_KORVO);
    } else {
        proto::ServerMsnOutOfOrderEvent_Attributes a;
        QVERIFY(a.ParseFromString(bytes));
        QVERIFY(!a.has_encryptiontype());
        QCOMPARE(a.encryptiontype(), proto::ENCRYPTION_TYPE_KORVO);
        QCOMPARE(bytesOf(a), wire);
    }
}

void tst_MetricsSchema::closedEnumKeepsUndeclaredNumber()
{
    proto::KeyStorageDeviceHealthEvent_Metrics m;
    QVERIFY(m.ParseFromString(std::string("\x10\x07", 2)));
    QVERIFY(!m.has_errorcountbucket());
    QCOMPARE(bytesOf(m).toHex(' '), hex("10 07").toHex(' '));
}

void tst_MetricsSchema::annotationsReadBack()
{
    using google::protobuf::FieldDescriptor;
    const auto *envelope = Envelope::descriptor();
    QVERIFY(envelope->FindFieldByName("schemaVersion")->options().GetExtension(proto::validate).required());
    QVERIFY(envelope->FindFieldByName("events")->is_repeated());

    const auto *event = Event::descriptor();
    QVERIFY(!event->FindFieldByName("priority")->options().HasExtension(proto::validate));
    QVERIFY(event->FindOneofByName("event")->options().GetExtension(proto::oneOfValidate).required());

    const auto *version = Envelope::SchemaVersion_descriptor();
    QVERIFY(version->options().allow_alias());
    QCOMPARE(QByteArray::fromStdString(version->FindValueByName("SCHEMA_VERSION_4_0_36")->options().GetExtension(proto::strValue)),
             QByteArray("4.0.36"));
    QCOMPARE(QByteArray::fromStdString(version->FindValueByName("SCHEMA_VERSION_0_1_0")->options().GetExtension(proto::strValue)),
             QByteArray("0.1.0"));
    QVERIFY(!version->FindValueByName("SCHEMA_VERSION_LATEST")->options().HasExtension(proto::strValue));
    QVERIFY(!version->FindValueByName("SCHEMA_VERSION_UNSPECIFIED")->options().HasExtension(proto::strValue));

    QVERIFY(proto::KorvoClientMetricsEvents_LoginEvent_Attributes::descriptor()->FindFieldByName("koa")->options().deprecated());

    const auto rtl = proto::NetworkTelemetryWebSocketEvent_Metrics::descriptor()
                         ->FindFieldByName("roundTripLatencies")->options().GetExtension(proto::validate);
    QVERIFY(rtl.required());
    QCOMPARE(QByteArray::fromStdString(rtl.type()), QByteArray("integer"));
    QCOMPARE(rtl.repeated_size(), 1);
    QVERIFY(rtl.repeated(0));

    const auto *mute = proto::MuteNotificationsEvent_Attributes::descriptor()->FindFieldByName("muteDuration");
    QVERIFY(mute->options().HasExtension(proto::validate));
    QVERIFY(!mute->options().GetExtension(proto::validate).required());
    QVERIFY(mute->options().GetExtension(proto::validate).has_required());

    QVERIFY(!proto::FileCacheCleanupEvent::descriptor()->FindFieldByName("attributes")->options().HasExtension(proto::validate));
    QVERIFY(proto::FileCacheCleanupEvent::descriptor()->FindFieldByName("metrics")->options().HasExtension(proto::validate));

    // No field of any metrics schema uses the proto2 required label.
    for (int i = 0; i < event->field_count(); ++i)
        QVERIFY(!event->field(i)->is_required());
}

void tst_MetricsSchema::malformedBytesFailToParse_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("truncated varint") << hex("10 ff");
    QTest::newRow("length past end") << hex("12 05 08");
    QTest::newRow("zero tag") << hex("00 01");
}

void tst_MetricsSchema::malformedBytesFailToParse()
{
    QFETCH(QByteArray, wire);
    Envelope envelope;
    QVERIFY(!envelope.ParseFromString(wire.toStdString()));
}

QTEST_GUILESS_MAIN(tst_MetricsSchema)
#include "tst_MetricsSchema.moc"
