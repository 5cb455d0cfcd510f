#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "data/MarkedEvents.pb.h"
#include "Validation.pb.h"
#include "formats/ValidationOptions.h"

using google::protobuf::FieldDescriptor;

class tst_ValidationOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(ValidationOptions::registerExtensions()); }

    void extensionsAreKnownByNumber()
    {
        const auto *pool = google::protobuf::DescriptorPool::generated_pool();
        const FieldDescriptor *validate = pool->FindExtensionByName("proto.validate");
        const FieldDescriptor *oneOf = pool->FindExtensionByName("proto.oneOfValidate");
        const FieldDescriptor *str = pool->FindExtensionByName("proto.strValue");
        QVERIFY(validate && oneOf && str);
        QCOMPARE(validate->number(), 1000);
        QCOMPARE(oneOf->number(), 1001);
        QCOMPARE(str->number(), 1000);
        QCOMPARE(validate->containing_type()->full_name(), std::string("google.protobuf.FieldOptions"));
        QCOMPARE(oneOf->containing_type()->full_name(), std::string("google.protobuf.OneofOptions"));
        QCOMPARE(str->containing_type()->full_name(), std::string("google.protobuf.EnumValueOptions"));
        QCOMPARE(validate->message_type()->full_name(), std::string("proto.ValidateOptions"));
    }

    void fieldMarks()
    {
        const auto *d = proto::MarkedEvents::descriptor();
        const auto &required = d->FindFieldByName("schemaVersion")->options().GetExtension(proto::validate);
        QVERIFY(required.has_required());
        QVERIFY(required.required());

        const auto &optional = d->FindFieldByName("containsReply")->options().GetExtension(proto::validate);
        QVERIFY(optional.has_required());
        QVERIFY(!optional.required());

        const auto &list = proto::MarkedEvents::Metrics::descriptor()
                               ->FindFieldByName("roundTripLatencies")->options().GetExtension(proto::validate);
        QCOMPARE(list.type(), std::string("integer"));
        QCOMPARE(list.repeated_size(), 1);
        QVERIFY(list.repeated(0));
    }

    void unmarkedFieldGivesEmptyOptions()
    {
        const auto &options = proto::MarkedEvents::Metrics::descriptor()->FindFieldByName("note")->options();
        QVERIFY(!options.HasExtension(proto::validate));
        const auto &marks = options.GetExtension(proto::validate);
        QVERIFY(!marks.has_required());
        QVERIFY(!marks.has_type());
        QCOMPARE(marks.repeated_size(), 0);
    }

    void oneofAndEnumValueMarks()
    {
        const auto *d = proto::MarkedEvents::descriptor();
        const auto &oneOf = d->FindOneofByName("event")->options().GetExtension(proto::oneOfValidate);
        QVERIFY(oneOf.required());

        const auto *versions = proto::MarkedEvents::SchemaVersion_descriptor();
        QCOMPARE(versions->FindValueByName("SCHEMA_VERSION_4_0_10")->options().GetExtension(proto::strValue),
                 std::string("4.0.10"));
        QVERIFY(!versions->FindValueByName("SCHEMA_VERSION_UNSPECIFIED")->options().HasExtension(proto::strValue));
    }
};

QTEST_GUILESS_MAIN(tst_ValidationOptions)
#include "tst_ValidationOptions.moc"
