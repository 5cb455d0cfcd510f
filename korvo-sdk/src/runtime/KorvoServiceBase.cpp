#include "runtime/KorvoServiceBase.h"

#include "runtime/KorvoSystemTime.h"

KorvoServiceBase::KorvoServiceBase(QObject *parent) : QObject(parent) {}

void KorvoServiceBase::setServiceState(int state)
{
    if (state == LoggingIn)
        m_leftLoggingInAt = 0;
    else if (m_leftLoggingInAt == 0)
        m_leftLoggingInAt = currentUnixTime();
    m_state = state;
}
