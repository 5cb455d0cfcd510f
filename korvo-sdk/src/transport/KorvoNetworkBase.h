#pragma once

namespace KorvoCore {

// Marks the system's own network access managers and sockets, so that a
// meta-object cast can tell them from plain Qt ones. Deliberately empty.
class KorvoNetworkBase
{
};

} // namespace KorvoCore
