#include "transport/KorvoTransportQueries.h"

#include <atomic>

namespace KorvoCore {

namespace {
KorvoTransportQueries fallbackQueries;
std::atomic<KorvoTransportQueries *> installedQueries{nullptr};
} // namespace

void KorvoTransportQueries::setInstalled(KorvoTransportQueries *queries)
{
    installedQueries.store(queries);
}

KorvoTransportQueries *KorvoTransportQueries::installed()
{
    KorvoTransportQueries *queries = installedQueries.load();
    return queries ? queries : &fallbackQueries;
}

} // namespace KorvoCore
