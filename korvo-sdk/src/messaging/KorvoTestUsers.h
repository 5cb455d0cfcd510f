#pragma once

#include <QString>

namespace KorvoCore {

class KorvoUserSession;

// Placeholder users for the user capacity test: "testuser<i>@<domain>",
// first name "Test", last name "User<i>". Users that exist already are left
// alone, so a second run with the same count adds nothing.
class KorvoTestUsers
{
public:
    static QString defaultDomain() { return QStringLiteral("capacity.korvo.invalid"); }
    // Returns the number of users made.
    static int createTestUsers(int count, const KorvoUserSession *session,
                               const QString &domain = defaultDomain());
};

} // namespace KorvoCore
