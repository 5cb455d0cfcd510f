#pragma once

#include <QString>
#include <QtGlobal>

namespace KorvoCore {

// What a registration asks of the layers above it: the network's user-name
// rules and the product number of this build. The runtime answers it. With
// none handed in a registration accepts no user name and sends product 0.
class KorvoRegistrationFacts
{
public:
    virtual ~KorvoRegistrationFacts() = default;

    // False while no environment manager exists: then no user name passes.
    virtual bool environmentReady() const = 0;
    // The network uses e-mail addresses as user ids.
    virtual bool emailAsUserIdMode() const = 0;
    // The application's user-id rule (length, characters, network pattern).
    virtual bool isValidUserId(const QString &userId) const = 0;
    // The product number the runtime keeps for the program's run.
    virtual quint32 productNumber() const = 0;
};

} // namespace KorvoCore
