#pragma once

#include "environment/EnvironmentTransport.h"

namespace KorvoCore {

// The transport's answers to the environment manager: the base URLs and
// the server's API version, read from the endpoints.
class KorvoTransportFacts : public EnvironmentTransport
{
public:
    QString configuredBaseUrl() const override;
    QString defaultBaseUrl() const override;
    int serverApiVersion() const override;
};

} // namespace KorvoCore
