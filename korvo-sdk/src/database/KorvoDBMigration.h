#pragma once

#include "database/KorvoDBAdapter.h"

#include <QString>

class QSqlDatabase;
class korvoDBEvent;

// Brings an account database stored at schema version 0..33 to the current
// version in one pass: a ladder of steps, one per version, entered at the
// stored version. The whole pass runs in one transaction: a failing step
// stops it, is logged, and leaves the stored version and every row as they
// were. Each step first looks at what exists, so a pass repeated over a
// database changes nothing more.
class KorvoDBMigration
{
public:
    KorvoDBMigration() = delete;

    // False at once for a version that needs no migration; otherwise true
    // once the pass has run (whether or not it succeeded). `succeeded` tells
    // whether the database now stands at the current version.
    static bool migrateDB(const QSqlDatabase &db, int version, korvoDBEvent *observer,
                          bool integrationClient = false, bool *succeeded = nullptr);

    // Fills the opening steps this layer provides: the orphan-row check, the
    // migration and, outside production, the storage report in the log.
    // The runtime installs them with KorvoDBAdapter::setOpenSteps.
    static void addOpenSteps(KorvoDBAdapter::OpenSteps &steps, bool integrationClient, bool production);
};
