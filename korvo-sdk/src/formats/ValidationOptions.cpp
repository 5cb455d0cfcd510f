#include "formats/ValidationOptions.h"

#include <QDebug>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "Validation.pb.h"

bool ValidationOptions::registerExtensions()
{
    using google::protobuf::DescriptorPool;
    using google::protobuf::FieldDescriptor;
    // Naming the identifiers links the generated file in, which registers the
    // extensions (option message, number, type and default instance) with the
    // runtime; the look-ups confirm it.
    const int numbers[] = {proto::strValue.number(), proto::validate.number(),
                           proto::oneOfValidate.number()};
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    const FieldDescriptor *found[] = {
        pool->FindExtensionByNumber(google::protobuf::EnumValueOptions::descriptor(), numbers[0]),
        pool->FindExtensionByNumber(google::protobuf::FieldOptions::descriptor(), numbers[1]),
        pool->FindExtensionByNumber(google::protobuf::OneofOptions::descriptor(), numbers[2]),
    };
    for (const FieldDescriptor *extension : found) {
        if (!extension) {
            qCritical() << "PROTO OPTIONS:" << "validation extensions missing";
            return false;
        }
    }
    return found[0]->full_name() == "proto.strValue" && found[1]->full_name() == "proto.validate"
        && found[2]->full_name() == "proto.oneOfValidate";
}
