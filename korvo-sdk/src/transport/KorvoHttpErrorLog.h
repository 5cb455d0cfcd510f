#pragma once

#include "transport/KorvoHttpErrorEvents.h"

namespace KorvoCore {

// The HTTP error events written to the log under "HTTP ERROR EVENT".
class KorvoHttpErrorLog : public KorvoHttpErrorEvents
{
public:
    void reportHttpError(const Event &event) override;
};

} // namespace KorvoCore
