#pragma once

#include "messaging/KorvoUnlockAssist.h"

#include <QByteArray>
#include <QHash>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CryptoInterfaceContext;

namespace KorvoCore {

class KorvoInbox;

// Decodes the log-on backlog ahead of the commit thread: the parse with its
// signature check and, for packets to a fallback key pair the commit thread
// has opened before, the key exchange run on a small pool of threads while
// the commit thread works on earlier messages. The commit thread takes each
// result when it unlocks that message, so messages are still decoded,
// dispatched and stored strictly in arrival order; anything not prepared (or
// prepared for other inputs) is decoded by the unlock as before.
//
// While the backlog is committed it also keeps the fallback key pairs read
// by the unlock, and marks each fallback key pair used once per block save
// instead of once per message. The commit thread owns it and calls every
// member; the pool reads only the packets, the senders' chains, the session's
// crypto context and the opened fallback keys (each safe from any thread).
class KorvoDecodeAhead : public KorvoUnlockAssist
{
public:
    // threads 0: a few, by the cores.
    explicit KorvoDecodeAhead(int threads = 0);
    ~KorvoDecodeAhead() override;

    int threadCount() const;

    // Starts the work for this message when it can be done ahead: a packet
    // never opened before from a known sender device, with the session's
    // crypto context. False when nothing was started.
    bool submit(KorvoInbox &message);
    // Waits for this message's work and offers it to the message's unlock on
    // this thread until dropCurrent.
    void makeCurrent(const KorvoInbox *message);
    void dropCurrent();
    // The message goes without being unlocked: its work is dropped.
    void forget(const KorvoInbox *message);
    // Whether work for this message was started and not yet taken.
    bool isPending(const KorvoInbox *message) const { return m_jobs.count(message) != 0; }

    // Caching and deferred marks on (the backlog) or off; off makes the marks.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // A block was saved: the deferred marks are made, the cached rows forgotten.
    void blockSaved();
    // Waits for every started work and drops it (logout).
    void clear();

    // How many unlocks took a prepared parse, and a prepared key exchange.
    int preparedParses() const { return m_preparedParses; }
    int preparedDecodes() const { return m_preparedDecodes; }

    // KorvoUnlockAssist
    KorvoPreparedUnlock takePrepared(const KorvoMessage &message, const QByteArray &packet) override;
    std::shared_ptr<KorvoKeyPair> keyPair(qint32 keyId,
                                          const std::function<std::shared_ptr<KorvoKeyPair>()> &load) override;
    bool deferConsume(const std::shared_ptr<KorvoKeyPair> &keyPair, KorvoSessionAccount *account) override;

private:
    struct Job
    {
        QByteArray packet;
        std::future<KorvoPreparedUnlock> result;
    };
    // The sealed private key of a cached fallback key pair; empty when none.
    QByteArray sealedFallbackKey(qint32 keyId) const;
    void startTask(std::function<void()> task);
    void waitForTasks();
    void runTasks();
    KorvoPreparedUnlock prepare(const CryptoInterfaceContext *context, QByteArray packet,
                                std::shared_ptr<const identity_chain> chain) const;

    // The pool: plain threads and a standard lock, which the thread
    // sanitizer sees; started with the first task.
    const int m_threadCount;
    std::vector<std::thread> m_threads;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    int m_runningTasks = 0;
    bool m_stopping = false;
    bool m_active = false;
    std::unordered_map<const KorvoInbox *, Job> m_jobs;
    const KorvoMessage *m_currentMessage = nullptr;
    QByteArray m_currentPacket;
    KorvoPreparedUnlock m_current;
    // Fallback key pairs read during the backlog, by id; the sealed keys are
    // also read by the pool.
    QHash<qint32, std::shared_ptr<KorvoKeyPair>> m_fallbackRows;
    mutable std::mutex m_sealedMutex;
    QHash<qint32, QByteArray> m_sealedKeys;
    // Used fallback key pairs whose mark waits for the block save, by id.
    std::map<qint32, std::pair<std::shared_ptr<KorvoKeyPair>, KorvoSessionAccount *>> m_unmarked;
    int m_preparedParses = 0;
    int m_preparedDecodes = 0;
};

} // namespace KorvoCore
