#pragma once

#include <QImage>

// The unread-message badge laid over the taskbar button: a red disc with the
// count in white, "99+" from 100 on; no image for a count of 0.
class KorvoUnreadBadge
{
public:
    static constexpr int side = 32;

    static QImage draw(int count);
};
