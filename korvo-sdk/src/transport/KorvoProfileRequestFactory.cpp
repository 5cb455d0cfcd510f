#include "transport/KorvoProfileRequestFactory.h"

#include "transport/KorvoProfileStandInRequest.h"

#include <atomic>

namespace KorvoCore {

namespace {
KorvoProfileStandInRequest::Factory standInFactory;
std::atomic<KorvoProfileRequestFactory *> installedFactory{nullptr};
} // namespace

void KorvoProfileRequestFactory::setInstalled(KorvoProfileRequestFactory *factory)
{
    installedFactory.store(factory);
}

KorvoProfileRequestFactory *KorvoProfileRequestFactory::installed()
{
    KorvoProfileRequestFactory *factory = installedFactory.load();
    return factory ? factory : &standInFactory;
}

} // namespace KorvoCore
