#pragma once

#include <QString>

namespace KorvoCore {

// The user half of the search lookups (KorvoDBSearch::Lookups::userDisplayName):
// the display name of a cached user by its userIDHash.
class KorvoUserSearchNames
{
public:
    // False, with name untouched, for a user that is not cached.
    static bool userDisplayName(const QString &userIdHash, QString *name);
};

} // namespace KorvoCore
