#include "session/KorvoSessionNotifier.h"

#include "keystorage/KeyStorageEventReport.h"

namespace KorvoCore {

KorvoSessionNotifier *KorvoSessionNotifier::instance()
{
    // Never destroyed: threads may still report while the process winds down.
    static KorvoSessionNotifier *notifier = new KorvoSessionNotifier;
    return notifier;
}

} // namespace KorvoCore
