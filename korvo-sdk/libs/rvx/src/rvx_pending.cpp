// Calls this stand-in does not carry out yet: each checks that the library is
// started and answers RVXErrorUnsupported with a log line.
#include "RVX.h"
#include "RvxNetQueue.h"
#include "RvxRuntime.h"

namespace {

int32_t unsupported(const char *function)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted(function))
        return error;
    RvxRuntime::instance().log(QStringLiteral("%1: not available in this build").arg(QLatin1String(function)));
    return RvxRuntime::answer(RVXErrorUnsupported);
}


} // namespace

#define RVX_PENDING(function) return unsupported(#function)

extern "C" {

int32_t RVXAVDesktopEnumerate(RVXDesktopEntry **entries, int32_t *count, bool)
{
    if (entries)
        *entries = nullptr;
    if (count)
        *count = 0;
    RVX_PENDING(RVXAVDesktopEnumerate);
}
int32_t RVXAVDesktopEnumerateFree(RVXDesktopEntry **, int32_t *) { RVX_PENDING(RVXAVDesktopEnumerateFree); }

} // extern "C"
