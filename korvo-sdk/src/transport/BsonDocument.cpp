#include "transport/BsonDocument.h"

#include <bson/bson.h>

#include <QVariantList>

namespace KorvoCore {

namespace {

struct WalkState
{
    QVariantMap *map = nullptr;
    QVariantList *list = nullptr;
    bool *corrupt = nullptr;
};

bool walkDocument(const bson_t *document, QVariantMap &into, bool *corrupt);
bool walkArray(const bson_t *array, QVariantList &into, bool *corrupt);

void store(WalkState *state, const char *key, const QVariant &value)
{
    if (state->map)
        state->map->insert(QString::fromUtf8(key), value);
    else
        state->list->append(value);
}

bool visitDouble(const bson_iter_t *, const char *key, double v, void *data)
{
    store(static_cast<WalkState *>(data), key, v);
    return false;
}

bool visitUtf8(const bson_iter_t *, const char *key, size_t length, const char *v, void *data)
{
    store(static_cast<WalkState *>(data), key, QString::fromUtf8(v, qsizetype(length)));
    return false;
}

bool visitDocument(const bson_iter_t *, const char *key, const bson_t *v, void *data)
{
    auto *state = static_cast<WalkState *>(data);
    QVariantMap map;
    if (!walkDocument(v, map, state->corrupt))
        return true;
    store(state, key, map);
    return false;
}

bool visitArray(const bson_iter_t *, const char *key, const bson_t *v, void *data)
{
    auto *state = static_cast<WalkState *>(data);
    QVariantList list;
    if (!walkArray(v, list, state->corrupt))
        return true;
    if (state->list)
        state->list->append(list); // an array inside an array is flattened
    else
        state->map->insert(QString::fromUtf8(key), list);
    return false;
}

bool visitBinary(const bson_iter_t *, const char *key, bson_subtype_t, size_t length,
                 const uint8_t *v, void *data)
{
    store(static_cast<WalkState *>(data), key,
          QByteArray(reinterpret_cast<const char *>(v), qsizetype(length)));
    return false;
}

bool visitBool(const bson_iter_t *, const char *key, bool v, void *data)
{
    store(static_cast<WalkState *>(data), key, int(v ? 1 : 0));
    return false;
}

bool visitInt32(const bson_iter_t *, const char *key, int32_t v, void *data)
{
    store(static_cast<WalkState *>(data), key, int(v));
    return false;
}

bool visitInt64(const bson_iter_t *, const char *key, int64_t v, void *data)
{
    store(static_cast<WalkState *>(data), key, qlonglong(v));
    return false;
}

void visitCorrupt(const bson_iter_t *, void *data)
{
    *static_cast<WalkState *>(data)->corrupt = true;
}

bson_visitor_t makeVisitor()
{
    bson_visitor_t visitor = {};
    visitor.visit_corrupt = visitCorrupt;
    visitor.visit_double = visitDouble;
    visitor.visit_utf8 = visitUtf8;
    visitor.visit_document = visitDocument;
    visitor.visit_array = visitArray;
    visitor.visit_binary = visitBinary;
    visitor.visit_bool = visitBool;
    visitor.visit_int32 = visitInt32;
    visitor.visit_int64 = visitInt64;
    return visitor;
}

// False when the walk met a corrupt element (here or further down).
bool walk(const bson_t *document, WalkState &state)
{
    static const bson_visitor_t visitor = makeVisitor();
    bson_iter_t iter;
    if (!bson_iter_init(&iter, document)) {
        *state.corrupt = true;
        return false;
    }
    // True means the walk stopped early: a corrupt element or a refused
    // nested value. A walk that ends short of the end is corrupt too.
    if (bson_iter_visit_all(&iter, &visitor, &state) || iter.err_off != 0)
        *state.corrupt = true;
    return !*state.corrupt;
}

bool walkDocument(const bson_t *document, QVariantMap &into, bool *corrupt)
{
    WalkState state{&into, nullptr, corrupt};
    return walk(document, state);
}

bool walkArray(const bson_t *array, QVariantList &into, bool *corrupt)
{
    WalkState state{nullptr, &into, corrupt};
    return walk(array, state);
}

} // namespace

BsonDocument::BsonDocument(bool createEmpty)
    : m_document(createEmpty ? bson_new() : nullptr)
{
}

BsonDocument::~BsonDocument()
{
    if (m_document)
        bson_destroy(m_document);
}

void BsonDocument::decode(const QByteArray &bytes)
{
    if (m_document)
        bson_destroy(m_document);
    m_document = nullptr;
    m_valid = false;
    m_corrupt = false;
    values.clear();
    if (bytes.isEmpty())
        return;
    m_document = bson_new_from_data(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    size_t(bytes.size()));
    if (!m_document)
        return;
    QVariantMap decoded;
    m_corrupt = !walkDocument(m_document, decoded, &m_corrupt);
    if (m_corrupt)
        return;
    values = decoded;
    m_valid = true;
}

bool BsonDocument::isValid()
{
    if (!m_document || m_corrupt) {
        m_valid = false;
    } else if (!values.isEmpty()) {
        m_valid = true;
    } else {
        size_t offset = 0;
        m_valid = bson_validate(m_document, BSON_VALIDATE_UTF8, &offset);
    }
    return m_valid;
}

QString BsonDocument::toJson() const
{
    if (!m_document)
        return {};
    char *json = bson_as_json(m_document, nullptr);
    const QString text = json ? QString::fromUtf8(json) : QString();
    bson_free(json);
    return text;
}

} // namespace KorvoCore
