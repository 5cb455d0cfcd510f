#pragma once

#include <QString>

#include <memory>

class EnvironmentClock;
class EnvironmentMgr;
class EnvironmentRuntime;
class EnvironmentTransport;
class KorvoAppClockWorker;
class KorvoClientSettings;
class KorvoNetworkPolicy;
class KorvoSessionCodec;
class KorvoSettings;
class KorvoSettingsRuntime;
namespace KorvoCore {
class KorvoTaskService;
}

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
    // The environment's transport seams: its answers about base URLs and
    // the API version, and its commands that change the base URLs and the
    // server keys; the request contexts and endpoints learn of the manager
    // for session expiry, pins and TLS errors.
    static void wireTransport(EnvironmentMgr *environment, EnvironmentTransport *answers);
    // The environment's network-reset command (new pins drop the connections
    // made with the old ones) reaches the task service, as long as both
    // exist.
    static void wireTaskService(EnvironmentMgr *environment, KorvoCore::KorvoTaskService *service);

    // The database layer before its first opening: encryption (off only for
    // "nocrypt"), log redaction, the integration client's tables, the data
    // directory and the opening steps (orphan check, migration, storage
    // report).
    static void configureDatabase(bool encrypted, bool production, bool integrationClient,
                                  const QString &dataDirectory);

    // The opening step that applies again the network policy stored with
    // the signed-in account: the environment manager's account record's
    // policy text, applied without saving it back. Nothing without a manager
    // or an account. Runs on the manager's thread (queued from another).
    static void reapplyStoredPolicy(EnvironmentMgr *environment);

    // What the settings ask of the layers above.
    struct SettingsAnswers
    {
        KorvoNetworkPolicy *policy = nullptr;
        KorvoSessionCodec *codec = nullptr;
        KorvoSettingsRuntime *runtime = nullptr;
    };

    // The main store and the preferences (either may be null) get the
    // answers, and the preferences' policy commands reach the environment
    // manager: the clean-attachments switch (its start value read once) and
    // the two-factor state, persisted with the account. The logger's, the
    // resend manager's, the KOA vendor's, the translation's, the two-factor
    // requests' and the session's commands wait for those services and stay
    // unconnected.
    static void wireSettings(KorvoSettings *main, KorvoClientSettings *preferences,
                             const SettingsAnswers &answers, EnvironmentMgr *environment);
    // Takes the answers back before they go: both return to their fallbacks.
    static void unwireSettings(KorvoSettings *main, KorvoClientSettings *preferences);

    // The application clock: its ticks drive the session-expiry check of the
    // network policy on its thread (the database service connects its
    // conversation cleaner itself, KorvoRuntimeDatabaseService).
    static void wireAppClock(KorvoAppClockWorker *worker, EnvironmentMgr *environment);
};
