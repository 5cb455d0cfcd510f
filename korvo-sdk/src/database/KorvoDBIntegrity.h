#pragma once

#include <QString>

class QSqlDatabase;

// Keeps the account database sound across schema changes and damage: table
// rebuilds under a new definition, the orphan-row check run at every opening
// and the engine's own integrity check. Findings go to the log only.
class KorvoDBIntegrity
{
public:
    KorvoDBIntegrity() = delete;

    // Rebuilds a table under a new definition and keeps its rows. The copy
    // clause is "(a, b) SELECT a, b". Every statement is checked; on any
    // failure the rebuild is rolled back, so the old table and its rows stay.
    // With legacyRename on, the foreign keys of other tables keep naming the
    // table (needed when rebuilding a parent table). True when committed.
    static bool recreateTable(const QSqlDatabase &db, const QString &table, const QString &create,
                              const QString &copyClause, bool legacyRename);

    // Rebuilds Korvo_Error unless its first foreign key already cascades.
    // False only when a needed rebuild failed.
    static bool migrateErrorTableCascade(const QSqlDatabase &db);
    // The unconditional rebuild of Korvo_Error under its current definition.
    static bool rebuildErrorTable(const QSqlDatabase &db);

    // Finds rows whose foreign keys point at missing parents. In production
    // mode orphan rows are deleted, except messages: an orphan message is
    // logged loudly and kept, since deleting stored messages at an opening
    // cannot be undone. Test mode only reports.
    static void foreignKeyCheck(const QSqlDatabase &db, bool testMode = false);

    // Runs the engine's integrity check on the calling thread's connection
    // and logs what it finds.
    static void integrityCheck();
};
