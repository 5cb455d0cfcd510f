#include "userrequests/KorvoAttestationChecks.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<const KorvoAttestationChecks *> installedChecks{nullptr};
}

void KorvoAttestationChecks::setInstalled(const KorvoAttestationChecks *checks)
{
    installedChecks.store(checks);
}

const KorvoAttestationChecks *KorvoAttestationChecks::installed()
{
    return installedChecks.load();
}

} // namespace KorvoCore
