#include "runtime/platform/KorvoAutoUpdateCheckContext.h"

#include <QTimer>

KorvoAutoUpdateCheckContext::KorvoAutoUpdateCheckContext(const QString &feedUrl, const QString &productVersion,
                                                         QObject *parent)
    : QObject(parent), feedUrl(feedUrl), productVersion(productVersion)
{
}

void KorvoAutoUpdateCheckContext::start()
{
    QTimer::singleShot(0, this, [this] { emit signalRequestCompleted(this); });
}
