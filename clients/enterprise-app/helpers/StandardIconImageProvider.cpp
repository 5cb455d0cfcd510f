#include "StandardIconImageProvider.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QStringList>

StandardIconImageProvider::StandardIconImageProvider(const QString &folder)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_folder(folder)
{
}

QString StandardIconImageProvider::resolvedName(const QString &name, const QString &ratio) const
{
    if (ratio.isEmpty())
        return name;
    bool ok = false;
    const int n = ratio.toInt(&ok, 10);
    if (!ok || n <= 1)
        return name;
    const QString candidate = name + QLatin1Char('@') + QString::number(n) + QLatin1Char('x');
    const QString path = m_folder + candidate + QLatin1String(".png");
    if (QFile::exists(path))
        return candidate;
    qDebug().noquote() << "Cannot find high res image for " + name + " from " + path;
    return name;
}

// Works on a non-premultiplied copy, so every pixel keeps its alpha exactly
// and takes the colour's red, green and blue exactly.
QImage StandardIconImageProvider::recoloured(const QImage &icon, const QString &colour)
{
    const QColor c(colour);
    const QRgb rgb = c.rgb() & RGB_MASK;
    QImage result = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = (line[x] & ~RGB_MASK) | rgb;
    }
    return result;
}

QImage StandardIconImageProvider::requestImage(const QString &id, QSize *, const QSize &)
{
    const QMutexLocker lock(&m_mutex);
    const auto cached = m_cache.constFind(id);
    if (cached != m_cache.constEnd())
        return *cached;

    const QStringList parts = id.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    const QString name = parts.value(0);
    if (name.isEmpty())
        return QImage();
    // An id without ":" simply has no colour.
    const QString colour = parts.value(1);
    const QString ratio = parts.size() > 2 ? parts.at(2) : QString();

    QImage image(m_folder + resolvedName(name, ratio) + QLatin1String(".png"));
    if (image.isNull())
        return image;
    if (image.hasAlphaChannel() && !colour.isEmpty() && colour != QLatin1String("nochange"))
        image = recoloured(image, colour);
    m_cache.insert(id, image);
    return image;
}
