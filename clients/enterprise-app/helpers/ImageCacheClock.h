#pragma once

#include <QtGlobal>

// The time the image caches age their entries by, in seconds since the Unix
// epoch. Handed in so the application clock (or a test) decides; with none,
// the caches use the system clock.
class ImageCacheClock
{
public:
    virtual ~ImageCacheClock() = default;

    virtual qint64 nowSeconds() const = 0;
};
