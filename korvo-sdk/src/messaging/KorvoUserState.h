#pragma once

#include <QHash>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <shared_mutex>

namespace KorvoCore {

class KorvoUser;
class KorvoUserEnvironment;

// The process-wide state of users beside the user list: the map by clear
// server id hash, the self user, the data-retention bot, the registry of
// system users, the signing-key mutex and the counts of the last load. Each
// part has its own lock.
class KorvoUserState
{
public:
    static KorvoUserState &instance();

    QRecursiveMutex serverIdMutex;
    QHash<QString, QPointer<KorvoUser>> serverIdMap;

    // Read and written from several threads; users are retired through the
    // reaper, so a pointer read just before clearCache stays valid a while.
    std::atomic<KorvoUser *> self{nullptr};

    std::shared_mutex botLock;
    QPointer<KorvoUser> dataRetentionBot;

    std::shared_mutex systemUsersLock;
    QHash<QString, QPointer<KorvoUser>> systemUsers;

    QRecursiveMutex signingKeyMutex;

    std::atomic<int> blockedCount{0};
    std::atomic<int> starredCount{0};

    std::atomic<const KorvoUserEnvironment *> environment{nullptr};

private:
    KorvoUserState() = default;
};

} // namespace KorvoCore
