#include "runtime/platform/KorvoDeepLinkHandler.h"

#include "runtime/platform/KorvoDesktopShell.h"

#include <QDebug>

KorvoDeepLinkHandler::KorvoDeepLinkHandler(const QString &scheme, const QString &, const QString &,
                                           QObject *parent)
    : QObject(parent), m_scheme(scheme)
{
}

void KorvoDeepLinkHandler::setPendingLink(const QString &url)
{
    m_pending = QUrl(url);
    // Links carry invitation codes and sign-in tokens.
    qInfo() << "URL DEEP LINK CALLED (set): " << "<redacted>";
}

void KorvoDeepLinkHandler::registerProtocol(const QString &programPath, const QString &dataLocation)
{
    KorvoDesktopShell::registerUrlProtocol(m_scheme, programPath, dataLocation);
}
