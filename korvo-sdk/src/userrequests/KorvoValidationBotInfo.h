#pragma once

#include <QString>

namespace KorvoCore {

// What identifies a data-retention bot: as the reply names it, or as another
// user's compliance attestation vouches for it.
struct KorvoValidationBotInfo
{
    QString networkId;
    QString botKey;      // lower-case hex of the bot's public key
    QString botNameHash;
    QString unameHash;   // the attesting user (attestation infos only)
    QString attestation; // the attesting token (attestation infos only)
    QString domain;

    // One debug line: " networkId:..." and the other fields on lines of their own.
    QString dump() const;
};

} // namespace KorvoCore
