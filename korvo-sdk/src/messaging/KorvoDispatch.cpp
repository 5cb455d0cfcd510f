#include "messaging/KorvoDispatch.h"

#include <QDebug>

namespace KorvoCore {

namespace {

// Made before main, gone at exit.
KorvoDispatch g_dispatch;
const int g_dispatchType = qRegisterMetaType<KorvoDispatch *>();

} // namespace

KorvoDispatch *KorvoDispatch::instance()
{
    return &g_dispatch;
}

void KorvoDispatch::dispatchMessageExpired(const QString &msgid)
{
    qDebug().noquote() << "Expiring" << msgid;
    emit g_dispatch.signalMessageExpired(msgid);
}

} // namespace KorvoCore
