#pragma once

#include <QtGlobal>

namespace KorvoCore {
class KorvoOutbox;
}

// Finds the stored outbox message a send confirmation belongs to once its
// send context is gone (a confirmation after a log-on, or over a gap): the
// conversation of the stored row with that client MSN, and in it the
// message. Runs on the switchboard's thread, as the database jobs run on
// theirs.
class KorvoRuntimeOutboxLookup
{
public:
    // Null when no stored message has the number, its conversation is not
    // loaded, or the message is not an outgoing one.
    static KorvoCore::KorvoOutbox *find(qint64 clientMsn);
};
