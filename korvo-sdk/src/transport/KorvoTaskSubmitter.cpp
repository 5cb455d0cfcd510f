#include "transport/KorvoTaskSubmitter.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<KorvoTaskSubmitter *> installedSubmitter{nullptr};
}

void KorvoTaskSubmitter::setInstalled(KorvoTaskSubmitter *submitter)
{
    installedSubmitter.store(submitter);
}

KorvoTaskSubmitter *KorvoTaskSubmitter::installed()
{
    return installedSubmitter.load();
}

} // namespace KorvoCore
