#include "RvxX11Windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> take(T *reply)
{
    return Reply<T>(reply, &std::free);
}

struct Connection
{
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = 0;
    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto reply = take(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    auto reply = take(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The window manager's list of managed windows when one runs; otherwise the
// root's direct children, which are the top-level windows.
QList<xcb_window_t> candidates(const Connection &conn)
{
    QList<xcb_window_t> windows;
    const QByteArray managed = property(conn.xcb, conn.root, atom(conn.xcb, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (!managed.isEmpty()) {
        for (qsizetype i = 0; i + 4 <= managed.size(); i += 4) {
            xcb_window_t w;
            std::memcpy(&w, managed.constData() + i, 4);
            windows.append(w);
        }
        return windows;
    }
    auto tree = take(xcb_query_tree_reply(conn.xcb, xcb_query_tree(conn.xcb, conn.root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        windows.append(children[i]);
    return windows;
}

bool shareable(xcb_connection_t *c, xcb_window_t window)
{
    auto attributes = take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect
        && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

QString title(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmName, xcb_atom_t utf8)
{
    const QByteArray utf8Title = property(c, window, netWmName, utf8);
    if (!utf8Title.isEmpty())
        return QString::fromUtf8(utf8Title);
    return QString::fromLatin1(property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

// Reads the part of the window that lies on the screen (the server refuses
// reads outside it) and scales it into the bounds.
QImage thumbnail(const Connection &conn, xcb_window_t window, const QSize &bounds)
{
    auto geometry = take(xcb_get_geometry_reply(conn.xcb, xcb_get_geometry(conn.xcb, window), nullptr));
    auto rootGeometry = take(xcb_get_geometry_reply(conn.xcb, xcb_get_geometry(conn.xcb, conn.root), nullptr));
    auto origin = take(xcb_translate_coordinates_reply(
        conn.xcb, xcb_translate_coordinates(conn.xcb, window, conn.root, 0, 0), nullptr));
    if (!geometry || !rootGeometry || !origin || (geometry->depth != 24 && geometry->depth != 32))
        return {};
    const QRect onScreen = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                               .intersected(QRect(0, 0, rootGeometry->width, rootGeometry->height));
    if (onScreen.isEmpty())
        return {};
    const QRect local = onScreen.translated(-origin->dst_x, -origin->dst_y);
    auto image = take(xcb_get_image_reply(
        conn.xcb,
        xcb_get_image(conn.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(local.x()), int16_t(local.y()),
                      uint16_t(local.width()), uint16_t(local.height()), ~0u),
        nullptr));
    const qsizetype rowBytes = qsizetype(local.width()) * 4;
    if (!image || xcb_get_image_data_length(image.get()) < rowBytes * local.height())
        return {};
    const QImage wrapped(xcb_get_image_data(image.get()), local.width(), local.height(), int(rowBytes),
                         QImage::Format_RGB32);
    return wrapped.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool RvxX11Windows::list(QList<Window> *out, const QSize &thumbnailBounds)
{
    out->clear();
    Connection conn;
    int screenNumber = 0;
    conn.xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn.xcb))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn.xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    conn.root = screens.data->root;
    const xcb_atom_t netWmName = atom(conn.xcb, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(conn.xcb, "UTF8_STRING");
    for (xcb_window_t window : candidates(conn)) {
        if (!shareable(conn.xcb, window))
            continue;
        const QString name = title(conn.xcb, window, netWmName, utf8);
        if (name.isEmpty())
            continue;
        out->append({window, name, thumbnail(conn, window, thumbnailBounds)});
    }
    return true;
}
