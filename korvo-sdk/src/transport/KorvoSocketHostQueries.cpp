#include "transport/KorvoSocketHostQueries.h"

#include <atomic>

namespace KorvoCore {

namespace {
KorvoSocketHostQueries fallbackQueries;
std::atomic<KorvoSocketHostQueries *> installedQueries{nullptr};
} // namespace

void KorvoSocketHostQueries::setInstalled(KorvoSocketHostQueries *queries)
{
    installedQueries.store(queries);
}

KorvoSocketHostQueries *KorvoSocketHostQueries::installed()
{
    KorvoSocketHostQueries *queries = installedQueries.load();
    return queries ? queries : &fallbackQueries;
}

} // namespace KorvoCore
