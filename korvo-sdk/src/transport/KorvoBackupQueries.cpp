#include "transport/KorvoBackupQueries.h"

#include <atomic>

namespace KorvoCore {

namespace {
KorvoBackupQueries fallbackQueries;
std::atomic<KorvoBackupQueries *> installedQueries{nullptr};
} // namespace

void KorvoBackupQueries::setInstalled(KorvoBackupQueries *queries)
{
    installedQueries.store(queries);
}

KorvoBackupQueries *KorvoBackupQueries::installed()
{
    KorvoBackupQueries *queries = installedQueries.load();
    return queries ? queries : &fallbackQueries;
}

} // namespace KorvoCore
