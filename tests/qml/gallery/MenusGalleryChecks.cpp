#include "MenusGalleryChecks.h"

#include <QColor>
#include <QDir>
#include <QQuickItem>
#include <QTextStream>

namespace MenusGalleryChecks {

namespace {

QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

QRect deviceRect(const QQuickItem *item, qreal ratio)
{
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(int(scene.x() * ratio), int(scene.y() * ratio), int(scene.width() * ratio),
                 int(scene.height() * ratio));
}

// Whether any pixel inside the item's box has exactly this colour: text is
// smoothed at its edges, so only the cores of its strokes carry the colour.
bool anyPixel(const QImage &image, const QQuickItem *item, qreal ratio, const QColor &colour)
{
    const QRect r = deviceRect(item, ratio).intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (QColor(image.pixel(x, y)) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

bool writeSections(const QImage &image, QQuickItem *root, qreal ratio, const QDir &folder, const Report &report)
{
    for (const char *section : {"menus", "tooltips", "badges", "iconTextButtons"}) {
        QQuickItem *item = find(root, QStringLiteral("section_%1").arg(section));
        const QString path = folder.absoluteFilePath(QStringLiteral("gallery-%1.png").arg(section));
        if (!item || !image.copy(deviceRect(item, ratio)).save(path))
            return report(false, QStringLiteral("write %1").arg(path));
        QTextStream(stdout) << "wrote " << path << Qt::endl;
    }
    return true;
}

bool check(const QImage &image, QQuickItem *root, qreal ratio, const Report &report)
{
    QQuickItem *litRow = find(root, QStringLiteral("probe_litRow"));
    QQuickItem *warningRow = find(root, QStringLiteral("probe_warningRow"));
    if (!report(litRow && warningRow, QStringLiteral("the menu row probes exist")))
        return false;
    const QRect lit = deviceRect(litRow, ratio);
    const QColor litFill(image.pixel(lit.left() + lit.width() - 4, lit.center().y()));
    bool ok = report(litFill == QColor("#1f47cd"), "lit menu row background " + litFill.name());
    auto *label = warningRow->property("label").value<QQuickItem *>();
    ok &= report(label && anyPixel(image, label, ratio, QColor("#bb0016")),
                 QStringLiteral("warning menu row label drawn in #bb0016"));
    return ok;
}

} // namespace MenusGalleryChecks
