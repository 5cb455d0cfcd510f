#include "transport/KorvoJobSubmitter.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<KorvoJobSubmitter *> installedSubmitter{nullptr};
}

void KorvoJobSubmitter::setInstalled(KorvoJobSubmitter *submitter)
{
    installedSubmitter.store(submitter);
}

KorvoJobSubmitter *KorvoJobSubmitter::installed()
{
    return installedSubmitter.load();
}

} // namespace KorvoCore
