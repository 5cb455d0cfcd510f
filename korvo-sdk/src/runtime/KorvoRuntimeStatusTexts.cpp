#include "runtime/KorvoRuntimeStatusTexts.h"

#include "messaging/KorvoAPICodeStrings.h"

QString KorvoRuntimeStatusTexts::text(int apiCode, const QString &argument) const
{
    return KorvoCore::KorvoAPICodeStrings::messageForCode(apiCode, argument);
}
