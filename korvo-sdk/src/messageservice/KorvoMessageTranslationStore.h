#pragma once

#include <QtGlobal>

namespace KorvoCore {

// Deletes the stored translation of a message, by the message's row id. A
// content edit makes a translation stale. Answered by the runtime, which
// owns the database; none handed in: only the message's fields are cleared.
class KorvoMessageTranslationStore
{
public:
    virtual ~KorvoMessageTranslationStore() = default;

    // False when the row could not be deleted (logged by the store).
    virtual bool deleteTranslation(qint32 messageRowId) = 0;
};

} // namespace KorvoCore
