#include "userrequests/KorvoValidationBotInfo.h"

namespace KorvoCore {

QString KorvoValidationBotInfo::dump() const
{
    return QStringLiteral(" networkId:") + networkId + QStringLiteral("\n botKey:") + botKey
           + QStringLiteral("\n botNameHash:") + botNameHash + QStringLiteral("\n unameHash:") + unameHash
           + QStringLiteral("\n attestation:") + attestation;
}

} // namespace KorvoCore
