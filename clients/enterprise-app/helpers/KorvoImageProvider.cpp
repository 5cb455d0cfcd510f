#include "KorvoImageProvider.h"

#include "ImageCacheClock.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>

namespace {

const QString kDefaultId = QStringLiteral("_default");

QString normalisedPath(const QString &path)
{
    QString result = path;
    if (result.startsWith(QLatin1String("qrc:/")))
        result.replace(QLatin1String("qrc:/"), QLatin1String(":/"));
    return result;
}

} // namespace

KorvoImageProvider::KorvoImageProvider(const ImageCacheClock *clock)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_clock(clock)
{
}

qint64 KorvoImageProvider::now() const
{
    return m_clock ? m_clock->nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

void KorvoImageProvider::addImage(const QString &id, const QImage &image)
{
    const QMutexLocker lock(&m_mutex);
    m_cache.insert(id, CachedImage{now(), image, false});
}

void KorvoImageProvider::addImageFromFile(const QString &id, const QString &path)
{
    const QMutexLocker lock(&m_mutex);
    if (m_cache.contains(id))
        return;
    m_cache.insert(id, CachedImage{now(), QImage(path), false});
}

bool KorvoImageProvider::hasImage(const QString &id) const
{
    const QMutexLocker lock(&m_mutex);
    return m_cache.contains(id);
}

QImage KorvoImageProvider::cachedImage(const QString &id)
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_cache.find(id);
    if (it != m_cache.end()) {
        it->lastUsed = now();
        return it->image;
    }
    // A miss makes no entry: producers test hasImage() before adding.
    return m_cache.value(kDefaultId).image;
}

void KorvoImageProvider::setDefaultImage(const QString &path)
{
    const QMutexLocker lock(&m_mutex);
    m_defaultImagePath = normalisedPath(path);
    loadDefaultLocked();
}

void KorvoImageProvider::loadDefaultLocked()
{
    m_cache.insert(kDefaultId, CachedImage{0, QImage(m_defaultImagePath), true});
}

bool KorvoImageProvider::clearImages()
{
    qDebug() << "KorvoImageProvider::clearImages";
    const QMutexLocker lock(&m_mutex);
    if (m_cache.isEmpty())
        return false;
    m_cache.clear();
    if (!m_defaultImagePath.isEmpty())
        loadDefaultLocked();
    return true;
}

int KorvoImageProvider::pruneImages()
{
    int removed = 0;
    {
        const QMutexLocker lock(&m_mutex);
        const qint64 current = now();
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (!it->keep && current - it->lastUsed > maxAgeSeconds) {
                it = m_cache.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    }
    if (removed > 0)
        qDebug() << removed << "Images pruned from KorvoImageProvider";
    return removed;
}

QImage KorvoImageProvider::requestImage(const QString &id, QSize *, const QSize &)
{
    const QString key = id.section(QLatin1Char('?'), 0, 0);
    const QMutexLocker lock(&m_mutex);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        if (!QFile::exists(key)) {
            // No entry for a miss: the producer may still add the picture.
            return m_cache.value(kDefaultId).image;
        }
        it = m_cache.insert(key, CachedImage{0, QImage(key, "PNG"), false});
    }
    it->lastUsed = now();
    return it->image;
}
