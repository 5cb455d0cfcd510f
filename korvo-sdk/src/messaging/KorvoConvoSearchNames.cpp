#include "messaging/KorvoConvoSearchNames.h"

#include "messaging/KorvoConvo.h"

namespace KorvoCore {

bool KorvoConvoSearchNames::convoTitle(const QString &vGroupID, QString *title)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo || convo->deleted || !title)
        return false;
    *title = convo->title();
    return true;
}

} // namespace KorvoCore
