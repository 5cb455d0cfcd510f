#include "runtime/platform/KorvoHostSleep.h"

#include <QDebug>

KorvoHostSleep &KorvoHostSleep::instance()
{
    static KorvoHostSleep sleep;
    return sleep;
}

void KorvoHostSleep::notifySuspend()
{
    if (m_suspended)
        return;
    qDebug() << "WINDOWS POWER BROADCAST: PBT_APMSUSPEND  received.";
    m_suspended = true;
    m_resumed = false;
    emit signalPowerEvent(true);
}

void KorvoHostSleep::notifyResume()
{
    if (m_resumed)
        return;
    qDebug() << "WINDOWS POWER BROADCAST: PBT_APMRESUMESUSPEND  received.";
    m_suspended = false;
    m_resumed = true;
    emit signalPowerEvent(false);
}

void KorvoHostSleep::reset()
{
    m_suspended = false;
    m_resumed = false;
}
