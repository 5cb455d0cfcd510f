#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// A log line accepted before the logger thread runs, kept with the time at
// which it was emitted.
struct PendingLogLine
{
    QtMsgType type = QtDebugMsg;
    QString file;
    int line = 0;
    QString function;
    QString msg;
    QDateTime time;
};
