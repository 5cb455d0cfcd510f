#pragma once

#include <QString>

// What the build baked into the program: the packed version number and its
// plain text form.
class KorvoBuildInfo
{
public:
    static int versionNumber();
    // major.minor.patch-build, the build digits without padding (6.76.8-1).
    static QString versionText();
};
