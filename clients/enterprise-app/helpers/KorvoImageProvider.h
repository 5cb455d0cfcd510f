#pragma once

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

class ImageCacheClock;

// An in-memory cache of program-made pictures read by QML through
// "image://<provider id>/<image id>", with a fallback under "_default" and
// age-based pruning. The cache is locked, so screens may load asynchronously.
class KorvoImageProvider : public QQuickImageProvider
{
public:
    static constexpr qint64 maxAgeSeconds = 300;

    // clock: not owned, may be null (system clock).
    explicit KorvoImageProvider(const ImageCacheClock *clock = nullptr);

    void addImage(const QString &id, const QImage &image);
    // Loads the file only when the id is not cached yet.
    void addImageFromFile(const QString &id, const QString &path);
    bool hasImage(const QString &id) const;
    // The id's picture (refreshing its age), else the default, else a null image.
    QImage cachedImage(const QString &id);
    void setDefaultImage(const QString &path);
    // False when the cache was already empty.
    bool clearImages();
    // Removes entries older than maxAgeSeconds; returns how many.
    int pruneImages();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    struct CachedImage
    {
        qint64 lastUsed = 0;
        QImage image;
        bool keep = false;
    };

    qint64 now() const;
    void loadDefaultLocked();

    const ImageCacheClock *m_clock;
    mutable QMutex m_mutex;
    QMap<QString, CachedImage> m_cache;
    QString m_defaultImagePath;
};
