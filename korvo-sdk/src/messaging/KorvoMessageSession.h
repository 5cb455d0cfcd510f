#pragma once

#include <QString>

class CryptoInterfaceContext;
class KorvoDBObject;

namespace KorvoCore {

class KorvoAccount;
class KorvoMessageServices;
class KorvoSessionAccount;
class KorvoUserSession;

// What a message, an error record or a mention needs of the signed-in
// session: its crypto context, its account and its users. Handed to each
// record at construction; the session code answers it.
//
// Fallback with no session (a null pointer): no crypto context, so stored
// texts are written and read as empty with the "crypto context torn down
// (session closing)." warning; no account, so bulk writes do not move the
// last server sequence number; no users, so mentions name nobody.
class KorvoMessageSession
{
public:
    virtual ~KorvoMessageSession() = default;

    // Null once the session is closing.
    virtual const CryptoInterfaceContext *cryptoContext() const = 0;
    // The session's account; null when none is loaded.
    virtual KorvoAccount *account() const = 0;
    // The user whose alias (user id) this is, or null.
    virtual KorvoDBObject *userForAlias(const QString &alias) const = 0;
    // The signed-in user's own record, or null.
    virtual KorvoDBObject *selfUser() const = 0;
    // The session as the user records see it (to find or create the users a
    // received message names); none: no user is created.
    virtual const KorvoUserSession *userSession() const { return nullptr; }
    // The account as the message key pairs see it; a consumed key pair
    // raises its highest consumed key id. None: that id is not raised.
    virtual KorvoSessionAccount *keyPairAccount() const { return nullptr; }
    // The services above the model; none until the runtime wires them.
    virtual const KorvoMessageServices *services() const { return nullptr; }
};

} // namespace KorvoCore
