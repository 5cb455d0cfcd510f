// Desktop enumeration: the screens, or the X11 top-level windows, each with
// a thumbnail.
#include "RVX.h"
#include "RvxRuntime.h"
#include "RvxX11Windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>

namespace {

constexpr int ThumbnailWidth = 160;
constexpr int ThumbnailHeight = 90;

struct Desktop
{
    uint64_t id = 0;
    QString name;
    QImage thumbnail;
};

QList<Desktop> listScreens()
{
    QList<Desktop> desktops;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QImage image = screens[i]->grabWindow(0).toImage();
        desktops.append({uint64_t(i), screens[i]->name(), image.isNull() ? QImage()
                                                        : image.scaled(ThumbnailWidth, ThumbnailHeight, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation)
                                                              .convertToFormat(QImage::Format_RGB32)});
    }
    return desktops;
}

// Screens are read on the application's main thread, where pixmaps live.
bool screens(QList<Desktop> *out)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        *out = listScreens();
        return true;
    }
    auto result = std::make_shared<std::promise<QList<Desktop>>>();
    std::future<QList<Desktop>> listed = result->get_future();
    QMetaObject::invokeMethod(app, [result] { result->set_value(listScreens()); }, Qt::QueuedConnection);
    if (listed.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        return false;
    *out = listed.get();
    return true;
}

// A window's id is its X11 window id, which the screen capture node takes
// as the window to grab.
bool listWindows(QList<Desktop> *out)
{
    QList<RvxX11Windows::Window> found;
    if (!RvxX11Windows::list(&found, QSize(ThumbnailWidth, ThumbnailHeight)))
        return false;
    for (const RvxX11Windows::Window &window : found)
        out->append({window.id, window.title, window.thumbnail});
    return true;
}

} // namespace

extern "C" {

int32_t RVXAVDesktopEnumerate(RVXDesktopEntry **entries, int32_t *count, bool windows)
{
    if (entries)
        *entries = nullptr;
    if (count)
        *count = 0;
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVDesktopEnumerate"))
        return error;
    if (!entries || !count)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    QList<Desktop> desktops;
    // Without an X display there are no windows to list: the screens stand in.
    const bool listedWindows = windows && listWindows(&desktops);
    if (windows && !listedWindows)
        RvxRuntime::instance().log(QStringLiteral("RVXAVDesktopEnumerate: no X display, listing the screens"));
    if (!listedWindows && !screens(&desktops))
        return RvxRuntime::answer(RVXErrorUnsupported);
    auto *list = static_cast<RVXDesktopEntry *>(std::calloc(std::max<size_t>(1, desktops.size()), sizeof(RVXDesktopEntry)));
    if (!list)
        return RvxRuntime::answer(RVXErrorFailed);
    for (qsizetype i = 0; i < desktops.size(); ++i) {
        RVXDesktopEntry &entry = list[i];
        entry.id = desktops[i].id;
        const QByteArray name = desktops[i].name.toUtf8().left(int(sizeof entry.name) - 1);
        std::memcpy(entry.name, name.constData(), size_t(name.size()));
        const QImage &thumbnail = desktops[i].thumbnail;
        if (thumbnail.isNull())
            continue;
        entry.width = thumbnail.width();
        entry.height = thumbnail.height();
        entry.pixels = static_cast<uint8_t *>(std::malloc(size_t(entry.width) * entry.height * 4));
        for (int y = 0; entry.pixels && y < entry.height; ++y)
            std::memcpy(entry.pixels + size_t(y) * entry.width * 4, thumbnail.constScanLine(y), size_t(entry.width) * 4);
    }
    *entries = list;
    *count = int32_t(desktops.size());
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVDesktopEnumerateFree(RVXDesktopEntry **entries, int32_t *count)
{
    if (!entries || !count)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    for (int32_t i = 0; *entries && i < *count; ++i)
        std::free((*entries)[i].pixels);
    std::free(*entries);
    *entries = nullptr;
    *count = 0;
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"
