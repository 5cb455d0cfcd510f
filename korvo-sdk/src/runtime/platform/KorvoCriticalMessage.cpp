#include "runtime/platform/KorvoCriticalMessage.h"

#include <QDebug>

#include <cstdio>

void KorvoCriticalMessage::show(const QString &title, const QString &text)
{
    // The text may name a user's path: only the title goes to the log.
    qCritical().noquote() << "MESSAGE BOX:" << title;
    std::fprintf(stderr, "%s\n\n%s\n", qPrintable(title), qPrintable(text));
    std::fflush(stderr);
}
