#pragma once

#include <QString>

namespace KorvoCore {

// The vocabulary of request type codes. Every log line about a request
// begins with its type's name.
class KorvoRequestTypes
{
public:
    KorvoRequestTypes() = delete;

    enum Type : int {
        MessageSend = 1,
        UserLogin = 4,
        UserValidationUpdate = 6,
        UserProfileGet = 9,
        ConvoBackup = 10,
        ContactBackup = 12,
        RegisterUser = 29,
        RegisterCheck = 30,
        RegisterCheckGetSalt = 31,
        GetUserStatus = 65,
        ServerCheck = 68,
    };

    // The name of a code; "Unknown" for a code without one.
    static QString name(int requestType);
};

} // namespace KorvoCore
