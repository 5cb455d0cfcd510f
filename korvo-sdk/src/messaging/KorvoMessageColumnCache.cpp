#include "messaging/KorvoMessageColumnCache.h"

#include <QHash>
#include <QMutex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <memory>

namespace KorvoCore {

namespace {

// Statements carry their limit as a literal, so a few texts per limit and
// shape exist; more than this means texts are being made up per call.
constexpr int kMaxRemembered = 64;

struct Layout
{
    QStringList names;
    MessageTranslationColumnIndexes columns;
};

QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, std::shared_ptr<const Layout>> &layouts()
{
    static QHash<QString, std::shared_ptr<const Layout>> remembered;
    return remembered;
}

bool sameNames(const QSqlRecord &record, const QStringList &names)
{
    if (record.count() != names.size())
        return false;
    for (int i = 0; i < names.size(); ++i) {
        if (record.fieldName(i) != names.at(i))
            return false;
    }
    return true;
}

} // namespace

MessageTranslationColumnIndexes KorvoMessageColumnCache::columnsFor(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    const QString text = query.lastQuery();
    {
        QMutexLocker lock(&cacheMutex());
        const auto found = layouts().constFind(text);
        if (found != layouts().cend() && sameNames(record, found.value()->names))
            return found.value()->columns;
    }
    auto layout = std::make_shared<Layout>(Layout{{}, MessageTranslationColumnIndexes(record)});
    layout->names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        layout->names << record.fieldName(i);
    QMutexLocker lock(&cacheMutex());
    if (layouts().size() >= kMaxRemembered)
        layouts().clear();
    layouts().insert(text, layout);
    return layout->columns;
}

void KorvoMessageColumnCache::clear()
{
    QMutexLocker lock(&cacheMutex());
    layouts().clear();
}

} // namespace KorvoCore
