#include "runtime/KorvoStartOptions.h"

#include <QDebug>
#include <QUrl>

KorvoStartOptions &KorvoStartOptions::current()
{
    static KorvoStartOptions options;
    return options;
}

void KorvoStartOptions::acceptDeepLink(const QString &scheme)
{
    if (positionalUrl.isEmpty())
        return;
    const int colon = positionalUrl.indexOf(QLatin1Char(':'));
    const QString given = colon > 0 ? positionalUrl.left(colon) : QString();
    if (!scheme.isEmpty() && given.compare(scheme, Qt::CaseInsensitive) == 0) {
        deepLinkUrl = positionalUrl;
        return;
    }
    // Only this edition's links may reach the deep-link handler; a stray
    // argument (a path, another program's URL) is not a sign-in link.
    qWarning().noquote() << "SECURITY: ignoring positional argument that is not a" << scheme
                         << "link";
}
