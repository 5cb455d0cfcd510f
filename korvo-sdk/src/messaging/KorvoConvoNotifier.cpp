#include "messaging/KorvoConvoNotifier.h"

namespace KorvoCore {

KorvoConvoNotifier *KorvoConvoNotifier::instance()
{
    static KorvoConvoNotifier notifier;
    return &notifier;
}

} // namespace KorvoCore
