#pragma once

class QAuthenticator;

namespace KorvoCore {

// Fills a proxy challenge from the process-wide credentials and writes the
// debug lines both the network manager and the socket write for it.
class KorvoProxyAnswer
{
public:
    // False when no credentials are usable; the authenticator is then left
    // as it is and the caller asks the user for new ones.
    static bool answer(QAuthenticator *authenticator, const char *signature);
};

} // namespace KorvoCore
