#pragma once

#include <QString>

namespace KorvoCore {

// The password hash an on-premises registration carries: the password
// derived with the parameters the provisioning server handed out as "salt".
// The salt's UTF-8 bytes are a serialised KDF head (the id byte, then that
// id's salt); the derived bytes, read as UTF-8, are the result (for bcrypt
// the "$2y$" hash text). Empty for an empty argument, an unknown id, a short
// salt or a failed derivation. The result is a secret: never log it.
QString hashPasswordWithSalt(const QString &password, const QString &salt);

} // namespace KorvoCore
