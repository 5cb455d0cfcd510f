#include "userrequests/KorvoUserStatusHost.h"

#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<KorvoUserStatusHost *> installedHost{nullptr};

} // namespace

void KorvoUserStatusHost::setInstalled(KorvoUserStatusHost *host)
{
    installedHost.store(host);
}

KorvoUserStatusHost &KorvoUserStatusHost::current()
{
    static KorvoUserStatusHost fallback;
    KorvoUserStatusHost *host = installedHost.load();
    return host ? *host : fallback;
}

} // namespace KorvoCore
