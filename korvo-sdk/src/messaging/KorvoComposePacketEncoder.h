#pragma once

#include "messaging/KorvoComposeEnvironment.h"

struct crypto_ctx;

namespace KorvoCore {

// The crypto library's packet encoding of a composed message: the payload
// (header fields and body) encrypted once and its key handed to each node.
// The runtime's compose environment calls it with the session's context.
class KorvoComposePacketEncoder
{
public:
    static bool encode(const crypto_ctx *ctx, const KorvoComposeEnvironment::PacketInput &in,
                       KorvoComposeEnvironment::PacketOutput &out);
};

} // namespace KorvoCore
