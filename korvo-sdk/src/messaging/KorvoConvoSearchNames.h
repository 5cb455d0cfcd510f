#pragma once

#include <QString>

namespace KorvoCore {

// The conversation half of the search lookups (KorvoDBSearch::Lookups::convoTitle):
// the title of a conversation of the list by its vGroupID.
class KorvoConvoSearchNames
{
public:
    // False, with title untouched, for a conversation that is not listed or
    // is deleted.
    static bool convoTitle(const QString &vGroupID, QString *title);
};

} // namespace KorvoCore
