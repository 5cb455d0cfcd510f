// The controls gallery: loads Gallery.qml in the QML test host, writes one
// PNG per section and, with --check, checks that theme and zoom changes
// reach the drawn pixels without a reload.
#include "Branding.h"
#include "MenusGalleryChecks.h"
#include "QmlTestHost.h"
#include "ScreenResolutionMonitor.h"
#include "fakes/FakeKorvoSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QImage grab(QQuickView &view)
{
    QCoreApplication::processEvents();
    return view.grabWindow();
}

QRect deviceRect(const QQuickItem *item, qreal ratio)
{
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(int(scene.x() * ratio), int(scene.y() * ratio), int(scene.width() * ratio),
                 int(scene.height() * ratio));
}

// The colour at the centre of the item and the width of the run of that
// colour through the centre, in device pixels.
struct Probe
{
    QColor colour;
    int width = 0;
};

Probe probe(const QImage &image, const QQuickItem *item, qreal ratio)
{
    const QRect r = deviceRect(item, ratio);
    const QPoint centre = r.center();
    Probe p;
    const QRgb rgb = image.pixel(centre);
    p.colour = QColor(rgb);
    int left = centre.x(), right = centre.x();
    while (left > 0 && image.pixel(left - 1, centre.y()) == rgb)
        --left;
    while (right + 1 < image.width() && image.pixel(right + 1, centre.y()) == rgb)
        ++right;
    p.width = right - left + 1;
    return p;
}

// The colour a given number of device pixels inside the item's left edge,
// on its middle row.
QColor pixelFromLeft(const QImage &image, const QQuickItem *item, qreal ratio, int inset)
{
    const QRect r = deviceRect(item, ratio);
    return QColor(image.pixel(r.left() + inset, r.center().y()));
}

// The width in device pixels of the run of non-background pixels through
// the item's middle row.
int drawnWidth(const QImage &image, const QQuickItem *item, qreal ratio)
{
    const QRect r = deviceRect(item, ratio);
    const QRgb background = image.pixel(r.left() > 0 ? r.left() - 1 : r.right() + 1, r.center().y());
    int first = -1, last = -1;
    for (int x = r.left(); x <= r.right(); ++x) {
        if (image.pixel(x, r.center().y()) != background) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Repeater delegates are child items, not child objects: walk the items.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool expect(bool ok, const QString &what)
{
    out() << (ok ? "ok: " : "FAILED: ") << what << Qt::endl;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"theme", "Theme to load: default, light, or a theme file.", "theme", "default"});
    parser.addOption({"zoom", "The user's zoom factor.", "zoom", "1"});
    parser.addOption({"out", "Folder for the section images.", "folder", "."});
    parser.addOption({"check", "Check that theme and zoom changes reach the pixels."});
    parser.process(app);

    QmlTestHost host;
    const QString theme = parser.value("theme");
    if (theme == "light")
        host.branding()->loadDefaultLightTheme();
    else if (theme != "default")
        host.branding()->loadThemeFile(theme);
    host.settings()->setWinTextScaleFactor(parser.value("zoom").toDouble());
    out() << "imageScaleStr \"" << host.screenRM()->imageScaleStr() << "\"" << Qt::endl;

    QQuickView view;
    host.publish(view.engine());
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &e : view.errors())
            out() << e.toString() << Qt::endl;
        return 2;
    }
    view.show();
    QQuickItem *root = view.rootObject();

    const QDir folder(parser.value("out"));
    folder.mkpath(".");
    const qreal ratio = view.devicePixelRatio();
    const QImage image = grab(view);
    for (const char *section : {"palette", "strings", "fonts", "buttons", "helpers", "icons", "focus", "standardButtons",
                                "headerButtons", "bars", "checks", "lineEdits"}) {
        QQuickItem *item = findItem(root, QStringLiteral("section_%1").arg(section));
        const QString path = folder.absoluteFilePath(QStringLiteral("gallery-%1.png").arg(section));
        if (!item || !image.copy(deviceRect(item, ratio)).save(path))
            return expect(false, QStringLiteral("write %1").arg(path)) ? 0 : 1;
        out() << "wrote " << path << Qt::endl;
    }
    for (const char *section : {"dialogBoxes", "dialogPanels", "dialogToasts"}) {
        QQuickItem *item = findItem(root, QStringLiteral("section_%1").arg(section));
        const QString path = folder.absoluteFilePath(QStringLiteral("gallery-%1.png").arg(section));
        if (!item || !image.copy(deviceRect(item, ratio)).save(path))
            return expect(false, QStringLiteral("write %1").arg(path)) ? 0 : 1;
        out() << "wrote " << path << Qt::endl;
    }
    if (!MenusGalleryChecks::writeSections(image, root, ratio, folder, expect))
        return 1;
    if (!parser.isSet("check"))
        return 0;

    bool ok = true;
    QQuickItem *swatch = findItem(root, QStringLiteral("swatch_gbl_s1"));
    ok &= expect(swatch != nullptr, "the gbl_s1 swatch exists");
    if (!swatch)
        return 1;
    const Probe before = probe(image, swatch, ratio);
    ok &= expect(before.colour == QColor("#f39200"), "gbl_s1 swatch reads " + before.colour.name());
    ok &= expect(before.width == qRound(100 * host.screenRM()->scale() * ratio),
                 QStringLiteral("swatch is %1 device pixels wide").arg(before.width));

    // The controls: fills, focus ring and icon size, in device pixels.
    const qreal scale = host.screenRM()->scale();
    const int inset = qMax(4, int(6 * scale * ratio));
    QQuickItem *enabledButton = findItem(root, QStringLiteral("probe_primaryEnabled"));
    QQuickItem *disabledButton = findItem(root, QStringLiteral("probe_primaryDisabled"));
    QQuickItem *ring = findItem(root, QStringLiteral("probe_focusRing"));
    QQuickItem *icon = findItem(root, QStringLiteral("probe_icon"));
    ok &= expect(enabledButton && disabledButton && ring && icon, "the control probes exist");
    if (!(enabledButton && disabledButton && ring && icon))
        return 1;
    const QColor enabledFill = pixelFromLeft(image, enabledButton, ratio, inset);
    ok &= expect(enabledFill == QColor("#f39200"), "primary standard button fill " + enabledFill.name());
    const QColor disabledFill = pixelFromLeft(image, disabledButton, ratio, inset);
    ok &= expect(disabledFill == QColor("#cdcdcd"), "disabled primary standard button fill " + disabledFill.name());
    const QColor ringColour = pixelFromLeft(image, ring, ratio, 1);
    ok &= expect(ringColour == QColor("#008fff"), "focus ring " + ringColour.name());
    const QColor iconColour = pixelFromLeft(image, icon, ratio, int(1.5 * scale * ratio));
    // An icon drawn larger than its file (zoom) is smoothed: allow a little.
    const QColor wanted("#008fff");
    const bool near = qAbs(iconColour.red() - wanted.red()) <= 8 && qAbs(iconColour.green() - wanted.green()) <= 8
                      && qAbs(iconColour.blue() - wanted.blue()) <= 8;
    ok &= expect(near, "recoloured icon " + iconColour.name());
    ok &= expect(qAbs(icon->width() - 14 * scale) < 0.01,
                 QStringLiteral("icon is %1 logical pixels wide at ratio %2").arg(icon->width()).arg(ratio));
    const int iconDrawn = drawnWidth(image, icon, ratio);
    ok &= expect(qAbs(iconDrawn - 13 * scale * ratio) <= 2,
                 QStringLiteral("icon drawn %1 device pixels wide at ratio %2").arg(iconDrawn).arg(ratio));

    ok &= MenusGalleryChecks::check(image, root, ratio, expect);

    host.branding()->loadDefaultLightTheme();
    const Probe light = probe(grab(view), swatch, ratio);
    ok &= expect(light.colour == QColor("#28546C"), "after the light theme gbl_s1 reads " + light.colour.name());
    ok &= expect(view.rootObject() == root && root->property("completions").toInt() == 1, "no reload");

    host.settings()->setWinTextScaleFactor(host.settings()->winTextScaleFactor() * 2);
    const QImage zoomedImage = grab(view);
    zoomedImage.save(folder.absoluteFilePath(QStringLiteral("gallery-zoomed.png")));
    const Probe zoomed = probe(zoomedImage, swatch, ratio);
    ok &= expect(zoomed.width == 2 * before.width,
                 QStringLiteral("zoom doubled: swatch %1 -> %2 device pixels").arg(before.width).arg(zoomed.width));
    return ok ? 0 : 1;
}
