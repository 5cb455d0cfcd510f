#include "BrandingLinkCheck.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool isPlainAddress(const QString &value)
{
    static const QRegularExpression address(
        QStringLiteral("^[^@\\s:/<>\"]+@[^@\\s:/<>\"]+\\.[^@\\s:/<>\"]+$"));
    return address.match(value).hasMatch();
}

} // namespace

bool BrandingLinkCheck::acceptable(const QString &key, const QString &value)
{
    if (key == QLatin1String("salesEmail"))
        return isPlainAddress(value);
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return isPlainAddress(url.path());
    return false;
}
