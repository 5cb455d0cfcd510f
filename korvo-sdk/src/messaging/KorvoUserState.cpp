#include "messaging/KorvoUserState.h"

namespace KorvoCore {

KorvoUserState &KorvoUserState::instance()
{
    static KorvoUserState state;
    return state;
}

} // namespace KorvoCore
