#pragma once

#include <QString>

// Decides which downloaded link values may be used: web (http, https) and
// mail (mailto) addresses, and a plain e-mail address for the sales address.
class BrandingLinkCheck
{
public:
    static bool acceptable(const QString &key, const QString &value);
};
