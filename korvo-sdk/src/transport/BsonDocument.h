#pragma once

#include <QString>
#include <QVariantMap>

struct _bson_t;

namespace KorvoCore {

// A binary JSON reply turned into Qt containers: documents become maps,
// arrays lists (an array inside an array is flattened into it), binaries
// byte arrays, booleans the integers 0 and 1; other types are dropped.
class BsonDocument
{
public:
    explicit BsonDocument(bool createEmpty = false);
    ~BsonDocument();
    BsonDocument(const BsonDocument &) = delete;
    BsonDocument &operator=(const BsonDocument &) = delete;

    // A corrupt element anywhere makes the whole document invalid: a half
    // read reply must not pass for a whole one.
    void decode(const QByteArray &bytes);
    bool isValid();
    QString toJson() const;

    QVariantMap values;

private:
    bool m_valid = false;
    bool m_corrupt = false;
    _bson_t *m_document = nullptr;
};

} // namespace KorvoCore
