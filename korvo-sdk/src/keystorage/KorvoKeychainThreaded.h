#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

namespace KorvoKeychainThreaded {

// One key-store operation handed from a calling thread to the keychain worker.
// Shared by both sides; it lives until both have let go of it, so a worker that
// finishes after its caller gave up writes into memory nobody reads any more.
struct Request
{
    enum Op { Write = 0, Read = 1, Delete = 2, Has = 3 };

    int op = Read;
    QString key;
    QByteArray data;

    QMutex mutex;
    QWaitCondition finished;
    // Guarded by mutex:
    bool done = false;
    bool success = false;
    QByteArray resultData;
    int errorCode = 0;
    QString errorText;
};

} // namespace KorvoKeychainThreaded
