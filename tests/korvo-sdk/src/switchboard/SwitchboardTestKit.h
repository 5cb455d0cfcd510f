#pragma once

// Shared pieces of the switchboard tests: a host with settable answers, a
// signed-in session with a known session key, frame builders and a way to
// run code on the worker's thread.

#include "Switchboard.pb.h"
#include "crypto/CryptoInterface.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "switchboard/KorvoReadPositions.h"
#include "switchboard/KorvoSenderDirectory.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "transport/KorvoRequestContext.h"
#include "switchboard/KorvoSwitchboardThread.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct FakeSwitchboardHost : KorvoCore::KorvoSwitchboardHost
{
    qint64 lastServerMSN() const override { return lastMsn; }
    qint64 nextClientMSN() const override { return nextClient; }
    qint64 nextExpectedClientMSN() const override { return nextExpected; }
    bool setNextClientMSN(qint64 msn) override
    {
        if (msn <= nextClient)
            return false;
        nextClient = msn;
        return true;
    }
    bool setNextExpectedClientMSN(qint64 msn) override
    {
        if (msn <= nextExpected)
            return false;
        nextExpected = msn;
        return true;
    }
    KorvoCore::KorvoOutbox *outboxForClientMsn(qint64 msn) const override { return outboxes.value(msn); }
    QString switchboardUrl() const override { return url; }
    bool profiling() const override { return profilingOn; }
    int clientType() const override { return type; }
    quint32 random32() const override { return random; }
    qint64 appClockSecond() const override { return clockSecond; }

    std::atomic<qint64> lastMsn{0};
    std::atomic<qint64> nextClient{1};
    std::atomic<qint64> nextExpected{1};
    QHash<qint64, KorvoCore::KorvoOutbox *> outboxes;
    QString url = QStringLiteral("http://127.0.0.1:1/switchboard");
    bool profilingOn = false;
    int type = 1;
    std::atomic<quint32> random{0};
    std::atomic<qint64> clockSecond{-1};
};

// Senders without a database: aliases are "alias:" + the id, users are
// transient records made on first sight, and validation requests are kept
// for the test to answer.
struct FakeSenderDirectory : KorvoCore::KorvoSenderDirectory
{
    struct Submission
    {
        QPointer<KorvoCore::KorvoRequestContext> context;
        int delayMs = 0;
    };

    ~FakeSenderDirectory() override { qDeleteAll(users); }

    QString secureAlias(const QString &text) const override { return QStringLiteral("alias:") + text; }
    KorvoCore::KorvoUser *cachedSender(const QString &userAlias) const override
    {
        QMutexLocker locker(&mutex);
        return users.value(userAlias);
    }
    KorvoCore::KorvoUser *senderForIdHash(const QString &idHash) const override
    {
        QMutexLocker locker(&mutex);
        if (uncreatable.contains(idHash))
            return nullptr;
        const QString alias = QStringLiteral("alias:") + idHash;
        auto *user = new KorvoCore::KorvoUser(nullptr, alias, QString(), {}, {}, {}, {}, {}, false, true, true);
        users.insert(alias, user);
        return user;
    }
    void attachSender(KorvoCore::KorvoInbox &record, KorvoCore::KorvoUser *sender) const override
    {
        record.senderUser = sender;
    }
    bool needsValidation(const KorvoCore::KorvoInbox &record, bool *roomKey) const override
    {
        QMutexLocker locker(&mutex);
        *roomKey = roomKeyMismatch.contains(record.senderUserID);
        return *roomKey || unknownDevice.contains(record.senderUserID);
    }
    QString senderName(KorvoCore::KorvoUser *sender) const override { return sender ? sender->userIDHash : QString(); }
    bool submit(KorvoCore::KorvoRequestContext *context, int delayMs) override
    {
        QMutexLocker locker(&mutex);
        submissions.append({context, delayMs});
        return true;
    }

    // Makes a known sender (in the cache before its message arrives).
    KorvoCore::KorvoUser *knownSender(const QString &idHash)
    {
        const QString alias = QStringLiteral("alias:") + idHash;
        auto *user = new KorvoCore::KorvoUser(nullptr, alias, QString(), {}, {}, {}, {}, {}, false, true, true);
        QMutexLocker locker(&mutex);
        users.insert(alias, user);
        return user;
    }

    mutable QMutex mutex;
    mutable QHash<QString, KorvoCore::KorvoUser *> users;
    QSet<QString> uncreatable;       // server id hashes
    QSet<QString> unknownDevice;     // user aliases
    QSet<QString> roomKeyMismatch;   // user aliases
    QList<Submission> submissions;
};

struct ReadPosition
{
    int type = 0;
    quint64 view = 0;
    quint64 read = 0;
};

// Conversations by id with their read positions; refuses older read times
// as the conversations do.
struct FakeReadPositions : KorvoCore::KorvoReadPositions
{
    int convoType(const QString &id) const override
    {
        QMutexLocker locker(&mutex);
        return convos.contains(id) ? convos.value(id).type : -1;
    }
    bool setLastRead(const QString &id, quint64 view, quint64 read) override
    {
        QMutexLocker locker(&mutex);
        ReadPosition &p = convos[id];
        if (read < p.read)
            return false;
        p.view = view;
        p.read = read;
        return true;
    }
    bool lastRead(const QString &id, quint64 *view, quint64 *read) const override
    {
        QMutexLocker locker(&mutex);
        if (!convos.contains(id))
            return false;
        *view = convos.value(id).view;
        *read = convos.value(id).read;
        return true;
    }
    int totalUnreadMessages() const override { return unread; }
    bool readReceiptsEnabled() const override { return receipts; }
    bool isBotUser(const QString &id) const override { return bots.contains(id); }

    mutable QMutex mutex;
    QHash<QString, ReadPosition> convos;
    int unread = 0;
    bool receipts = true;
    QSet<QString> bots;
};

// A session of the process-wide state with a fresh session key.
struct SwitchboardTestSession
{
    SwitchboardTestSession() : session(std::make_unique<KorvoCore::KorvoSession>(1))
    {
        useKey(generateCipherKey());
    }
    ~SwitchboardTestSession() { KorvoCore::KorvoSessionState::clearActiveKeys(); }

    void useKey(const QByteArray &key)
    {
        sessionKey = key;
        KorvoCore::KorvoSessionState::setActiveSessionKey(key);
    }
    QByteArray seal(const QByteArray &plain) const
    {
        QByteArray out;
        KorvoCore::activeSessionEncodeDataGCM(session.get(), plain, out, false);
        return out;
    }
    QByteArray unseal(const QByteArray &sealed) const
    {
        QByteArray out;
        KorvoCore::activeSessionDecodeDataGCM(session.get(), sealed, out, false);
        return out;
    }

    std::unique_ptr<KorvoCore::KorvoSession> session;
    QByteArray sessionKey;
};

inline QByteArray frameBytes(const SwitchboardMessage &message)
{
    std::string out;
    message.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

inline SwitchboardMessage logonFrame(bool response = true, qint64 pending = 0)
{
    SwitchboardMessage m;
    m.mutable_logon()->set_response(response);
    if (pending)
        m.mutable_logon()->set_pending_messages_count(pending);
    return m;
}

inline SwitchboardMessage downloadFrame(qint64 msn, qint64 type = 1000)
{
    SwitchboardMessage m;
    auto *d = m.mutable_download_message();
    d->set_message_id("m" + std::to_string(msn));
    d->set_message_type(type);
    d->set_timestamp(1700000000);
    d->set_micro_secs(5);
    d->set_from_appid("app");
    d->set_from_uname("user");
    d->set_vgroup_id("group");
    d->set_seq_number(msn);
    return m;
}

inline SwitchboardMessage confirmationFrame(quint64 serverMsn)
{
    SwitchboardMessage m;
    m.mutable_send_confirmation()->set_client_msn(1);
    m.mutable_send_confirmation()->set_server_msn(serverMsn);
    return m;
}

// Runs `code` on the worker's thread and waits for it. The two threads meet
// through a standard mutex rather than a blocking queued call: Qt's event
// queue and semaphore lock inside the Qt library, where the thread sanitizer
// cannot see them, so what the test wrote before the call (the frame bytes,
// the posted call itself) and what the worker wrote during it (signal spies)
// would look unguarded. The worker takes the mutex before it reads anything
// of the call, and only once the caller waits; the caller wakes holding it
// again once `code` has run. The mutex is a global so that no two calls ever
// share an address with some other lock on a reused stack.
namespace SwitchboardTestKitDetail {
inline std::mutex workerCallMutex;
inline std::condition_variable workerCallDone;
} // namespace SwitchboardTestKitDetail

inline void onWorker(KorvoCore::KorvoSwitchboardThread *worker, const std::function<void()> &code)
{
    using namespace SwitchboardTestKitDetail;
    bool done = false;
    std::unique_lock<std::mutex> waiting(workerCallMutex);
    QMetaObject::invokeMethod(
        worker,
        [&code, &done] {
            std::lock_guard<std::mutex> held(workerCallMutex);
            code();
            done = true;
            workerCallDone.notify_all();
        },
        Qt::QueuedConnection);
    workerCallDone.wait(waiting, [&done] { return done; });
}
