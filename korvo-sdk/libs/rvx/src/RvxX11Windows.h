#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

// Lists the X11 top-level windows a user could share: managed by the window
// manager (or, with none running, direct children of the root), mapped and
// viewable, not override-redirect, with a title. Talks to the X server over a
// connection of its own, so it works from any thread and whatever Qt platform
// the program runs on.
class RvxX11Windows
{
public:
    struct Window
    {
        uint64_t id = 0;
        QString title;
        QImage thumbnail; // RGB32, null when the window's pixels could not be read
    };

    // False when no X display can be reached; `out` is then left empty.
    static bool list(QList<Window> *out, const QSize &thumbnailBounds);
};
