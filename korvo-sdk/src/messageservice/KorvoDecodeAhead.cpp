#include "messageservice/KorvoDecodeAhead.h"

#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoOwned.h"
#include "crypto/CryptoSenderChainCache.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoKeyPair.h"

#include "crypto_ctx.h"
#include "packet.h"

#include <QThread>

#include <limits>
#include <utility>

namespace KorvoCore {

namespace {

// The record's mode for a packet to unlock.
constexpr qint32 kPacketMode = 1;

} // namespace

KorvoDecodeAhead::KorvoDecodeAhead(int threads)
    // The commit thread and the link's thread keep their cores.
    : m_threadCount(threads > 0 ? threads : qBound(1, QThread::idealThreadCount() - 2, 4))
{
}

KorvoDecodeAhead::~KorvoDecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_jobs.clear();
    dropCurrent();
}

int KorvoDecodeAhead::threadCount() const
{
    return m_threadCount;
}

void KorvoDecodeAhead::startTask(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_one();
    while (int(m_threads.size()) < m_threadCount)
        m_threads.emplace_back([this] { runTasks(); });
}

void KorvoDecodeAhead::runTasks()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_runningTasks;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_runningTasks;
        m_queueChanged.notify_all();
    }
}

void KorvoDecodeAhead::waitForTasks()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_queue.empty() && m_runningTasks == 0; });
}

bool KorvoDecodeAhead::submit(KorvoInbox &message)
{
    if (m_jobs.count(&message) || message.deleted || message.unlockDone || message.decodeMode != kPacketMode
        || !message.bodyKey.isEmpty() || message.packet.isEmpty()) {
        return false;
    }
    auto *user = qobject_cast<KorvoUser *>(message.senderUser.data());
    auto *app = qobject_cast<KorvoApp *>(message.senderApp.data());
    const CryptoInterfaceContext *context = message.session ? message.session->cryptoContext() : nullptr;
    if (!user || !app || !context || !context->ctx)
        return false;
    // Made here, on the records' thread, from the inputs the unlock gives the
    // same cache: the unlock uses the prepared parse only for this chain.
    std::shared_ptr<const identity_chain> chain = CryptoSenderChainCache::instance().chain(
        user->serverIdHash(), app->appId(), user->signingKey(), app->signingKeySig(), app->publicKey2());
    if (!chain)
        return false;
    auto task = std::make_shared<std::packaged_task<KorvoPreparedUnlock()>>(
        [this, context, packet = message.packet, chain = std::move(chain)]() mutable {
            return prepare(context, std::move(packet), std::move(chain));
        });
    Job job;
    job.packet = message.packet;
    job.result = task->get_future();
    m_jobs.emplace(&message, std::move(job));
    startTask([task] { (*task)(); });
    return true;
}

// On a pool thread.
KorvoPreparedUnlock KorvoDecodeAhead::prepare(const CryptoInterfaceContext *context, QByteArray packet,
                                              std::shared_ptr<const identity_chain> chain) const
{
    KorvoPreparedUnlock prepared;
    prepared.packet = std::move(packet);
    prepared.chain = std::move(chain);
    const crypto_buffer bytes = CryptoOwned::view(prepared.packet);
    prepared.parsed = crypto_ctx_parse_packet(context->ctx, &bytes, prepared.chain.get());
    const packet_parse_result *parse = prepared.parsed ? prepared.parsed->parse_result : nullptr;
    if (!parse || parse->err != PACKET_OK || parse->signature_status != PACKET_SIGNATURE_VALID || !parse->own_exchange)
        return prepared;
    const uint64_t keyId = parse->own_exchange->key_id;
    if (keyId == 0 || keyId > uint64_t(std::numeric_limits<qint32>::max()))
        return prepared;
    const QByteArray sealed = sealedFallbackKey(qint32(keyId));
    const std::shared_ptr<const ec_key> key =
        sealed.isEmpty() ? nullptr : context->fallbackKeys.find(quint32(keyId), sealed);
    if (!key)
        return prepared;
    packet_decode_result *decoded = crypto_packet_decode(context->ctx, prepared.parsed, key.get());
    if (decoded && decoded->err == PACKET_OK && decoded->message_key && decoded->payload) {
        prepared.decoded = decoded;
        prepared.sealedKey = sealed;
    } else if (decoded) {
        // The unlock opens it again and reports the failure.
        packet_decode_result_destroy(&decoded);
    }
    return prepared;
}

void KorvoDecodeAhead::makeCurrent(const KorvoInbox *message)
{
    dropCurrent();
    const auto it = m_jobs.find(message);
    if (it == m_jobs.end())
        return;
    m_current = it->second.result.get();
    m_currentPacket = it->second.packet;
    m_currentMessage = message;
    m_jobs.erase(it);
}

void KorvoDecodeAhead::dropCurrent()
{
    m_current.reset();
    m_currentPacket.clear();
    m_currentMessage = nullptr;
}

void KorvoDecodeAhead::forget(const KorvoInbox *message)
{
    // A running task finishes on its own; its result goes with the future.
    m_jobs.erase(message);
    if (message == m_currentMessage)
        dropCurrent();
}

KorvoPreparedUnlock KorvoDecodeAhead::takePrepared(const KorvoMessage &message, const QByteArray &packet)
{
    if (&message != m_currentMessage || packet != m_currentPacket || !m_current.parsed)
        return {};
    m_currentMessage = nullptr;
    m_currentPacket.clear();
    ++m_preparedParses;
    if (m_current.decoded)
        ++m_preparedDecodes;
    return std::move(m_current);
}

QByteArray KorvoDecodeAhead::sealedFallbackKey(qint32 keyId) const
{
    std::lock_guard<std::mutex> lock(m_sealedMutex);
    return m_sealedKeys.value(keyId);
}

std::shared_ptr<KorvoKeyPair> KorvoDecodeAhead::keyPair(qint32 keyId,
                                                        const std::function<std::shared_ptr<KorvoKeyPair>()> &load)
{
    if (!m_active)
        return load();
    if (const auto it = m_fallbackRows.constFind(keyId); it != m_fallbackRows.constEnd())
        return it.value();
    std::shared_ptr<KorvoKeyPair> row = load();
    // One-time key pairs open one message each: only fallback rows are kept.
    if (row && row->fallback) {
        m_fallbackRows.insert(keyId, row);
        std::lock_guard<std::mutex> lock(m_sealedMutex);
        m_sealedKeys.insert(keyId, row->privateKey);
    }
    return row;
}

bool KorvoDecodeAhead::deferConsume(const std::shared_ptr<KorvoKeyPair> &keyPair, KorvoSessionAccount *account)
{
    if (!m_active || !keyPair || !keyPair->fallback)
        return false;
    m_unmarked[keyPair->identifier] = {keyPair, account};
    return true;
}

void KorvoDecodeAhead::setActive(bool active)
{
    if (!active)
        blockSaved();
    m_active = active;
}

void KorvoDecodeAhead::blockSaved()
{
    // Highest id first: the account's highest used id is saved at most once.
    const auto unmarked = std::exchange(m_unmarked, {});
    for (auto it = unmarked.rbegin(); it != unmarked.rend(); ++it)
        it->second.first->consume(it->second.second);
    // Key rotation after the block may replace fallback key pairs.
    m_fallbackRows.clear();
    std::lock_guard<std::mutex> lock(m_sealedMutex);
    m_sealedKeys.clear();
}

void KorvoDecodeAhead::clear()
{
    waitForTasks();
    m_jobs.clear();
    dropCurrent();
}

} // namespace KorvoCore
