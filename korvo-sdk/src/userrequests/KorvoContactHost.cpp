#include "userrequests/KorvoContactHost.h"

#include <QtDebug>

#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<KorvoContactHost *> g_installed{nullptr};

KorvoContactHost &fallbackHost()
{
    static KorvoContactHost host;
    return host;
}

} // namespace

void KorvoContactHost::reportBackupMetric(const BackupMetric &metric)
{
    qInfo().noquote() << QStringLiteral("CONTACT BACKUP METRIC: result = %1, error = %2, size = %3, "
                                        "creation = %4ms, upload = %5ms, contacts = %6")
                             .arg(metric.result)
                             .arg(metric.errorCode)
                             .arg(metric.protoSizeBytes)
                             .arg(metric.creationDurationMs)
                             .arg(metric.uploadDurationMs)
                             .arg(metric.contactCount);
}

void KorvoContactHost::setInstalled(KorvoContactHost *host)
{
    g_installed.store(host);
}

KorvoContactHost &KorvoContactHost::current()
{
    KorvoContactHost *host = g_installed.load();
    return host ? *host : fallbackHost();
}

} // namespace KorvoCore
