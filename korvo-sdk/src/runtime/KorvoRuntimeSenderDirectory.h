#pragma once

#include "switchboard/KorvoSenderDirectory.h"

namespace KorvoCore {

// The switchboard's sender look-ups over the process-wide user records, with
// sender validations submitted to the runtime's task service (refused while
// there is none).
class KorvoRuntimeSenderDirectory : public KorvoSenderDirectory
{
public:
    bool submit(KorvoRequestContext *context, int delayMs) override;
};

} // namespace KorvoCore
