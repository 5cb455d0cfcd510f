#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QDir;
class QQuickItem;

// The gallery's sections of menus, tooltips, badges and icon-and-text
// buttons, and the colours their probes must read in the edition's theme.
namespace MenusGalleryChecks {

using Report = std::function<bool(bool, const QString &)>;

// Writes one PNG per section into the folder, reporting failures only.
bool writeSections(const QImage &image, QQuickItem *root, qreal ratio, const QDir &folder, const Report &report);

// Writes one line per check through `report`; true when all pass.
bool check(const QImage &image, QQuickItem *root, qreal ratio,
           const Report &report);

} // namespace MenusGalleryChecks
