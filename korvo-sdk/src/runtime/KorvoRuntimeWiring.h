#pragma once

#include <QString>

#include <memory>

class EnvironmentClock;
class EnvironmentMgr;
class EnvironmentRuntime;
class KorvoAppClockWorker;
class KorvoDatabaseServiceStandIn;

// Where the runtime joins the floors: it hands each lower object the query
// interfaces it needs and connects the command signals it emits to their
// receivers. A command whose receiver does not exist yet stays unconnected
// and does nothing, as its sender documents.
class KorvoRuntimeWiring
{
public:
    // The environment manager: its clock and process queries. Its commands
    // to the transport, the message service, the MLS service, the metrics,
    // the data retention, the KOA proxy and the map sessions wait for those
    // services.
    static void wireEnvironment(EnvironmentMgr *environment, EnvironmentClock *clock,
                                EnvironmentRuntime *facts);

    // The database layer before its first opening: encryption (off only for
    // "nocrypt"), log redaction, the integration client's tables, the data
    // directory and the opening steps (orphan check, migration, storage
    // report).
    static void configureDatabase(bool encrypted, bool production, bool integrationClient,
                                  const QString &dataDirectory);

    // The application clock: its ticks drive the conversation cleaner of the
    // database service (or its stand-in) and the session-expiry check of the
    // network policy, each on the receiver's thread.
    static void wireAppClock(KorvoAppClockWorker *worker, KorvoDatabaseServiceStandIn *database,
                             EnvironmentMgr *environment);
};
