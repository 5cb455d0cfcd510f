// A crash in the middle of a log-on backlog. The client runs as a child
// process of this test (the switchboard link and the runtime's message
// service with a commit model that keeps its rows and last server MSN in a
// file); the test is its switchboard server. One sender of the backlog
// cannot be created, so its message is dropped while the messages before it
// still wait for the block save; the child is then killed. A second child
// logs on with what the first left on disk and must get, and store, every
// message the first one lost.
#include "SealedSwitchboardServer.h"
#include "SwitchboardTestKit.h"

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "messaging/KorvoMessage.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace KorvoCore;

namespace {

// What a client keeps on disk: the last server MSN and the stored rows'
// MSNs. Each change is written through at once, as a database would.
struct StoredState
{
    qint64 lastMsn = 0;
    QList<qint64> stored;

    static StoredState read(const QString &path)
    {
        StoredState state;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return state;
        const QList<QByteArray> lines = file.readAll().split('\n');
        state.lastMsn = lines.value(0).toLongLong();
        for (const QByteArray &msn : lines.value(1).split(','))
            if (!msn.isEmpty())
                state.stored.append(msn.toLongLong());
        return state;
    }
    bool write(const QString &path) const
    {
        QByteArrayList msns;
        for (qint64 msn : stored)
            msns.append(QByteArray::number(msn));
        QSaveFile file(path);
        const QByteArray text = QByteArray::number(lastMsn) + '\n' + msns.join(',') + '\n';
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    }
};

// The commit worker's storage: every message decodes, nothing expires, and
// bulk writes store rows (raising the last MSN as the account's write does).
class FileCommitModel : public KorvoCommitModel
{
public:
    explicit FileCommitModel(QString path) : m_path(std::move(path)), m_state(StoredState::read(m_path)) {}

    KorvoDecodeResult decode(KorvoInbox &) override
    {
        KorvoDecodeResult result;
        result.status = 1;
        return result;
    }
    void logSenderValidation(const KorvoInbox &, const KorvoDecodeResult &) override {}
    bool blockedSenderDropped(const KorvoInbox &) const override { return false; }
    bool expired(const KorvoInbox &) const override { return false; }
    void processInbox(KorvoInbox &) override {}
    void flushListUpdate(KorvoInbox &) override {}
    int bulkInsert(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *) override
    {
        QMutexLocker lock(&m_mutex);
        int written = 0;
        for (const QPointer<KorvoMessage> &message : messages) {
            if (!message || message->deleted || message->id != -1)
                continue;
            message->id = m_state.stored.size() + 1;
            m_state.stored.append(message->serverMSN);
            m_state.lastMsn = qMax(m_state.lastMsn, message->serverMSN);
            ++written;
        }
        m_state.write(m_path);
        return written;
    }
    int bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *) override
    {
        return int(messages.size());
    }
    qint64 lastServerMSN(const KorvoMessageSession *) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_state.lastMsn;
    }
    bool setLastServerMSN(const KorvoMessageSession *, qint64 msn) override
    {
        QMutexLocker lock(&m_mutex);
        if (msn <= m_state.lastMsn)
            return false;
        m_state.lastMsn = msn;
        return m_state.write(m_path);
    }
    void requestKeys(int, bool) override {}
    bool applyReadPosition(const QString &, quint64, quint64) override { return true; }
    void flushAllListUpdates() override {}
    bool convoBackupNeeded() const override { return false; }
    void scheduleConvoBackup(const KorvoMessageSession *) override {}
    void keyPairMaintenance(const KorvoMessageSession *) override {}
    void purgeMigrationRoutes() override {}
    qint64 syncElapsedMs() override { return 1; }

private:
    QString m_path;
    mutable QMutex m_mutex;
    StoredState m_state;
};

// The link logs on with the stored last MSN.
struct ChildHost : FakeSwitchboardHost
{
    explicit ChildHost(const FileCommitModel &model) : model(model) {}
    qint64 lastServerMSN() const override { return model.lastServerMSN(nullptr); }
    const FileCommitModel &model;
};

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The client: arguments are the switchboard URL, the session key (Base64)
// and the state file. It says "handled" once the commit worker has taken
// every item that arrived (the backlog has four messages and one drop), and
// "synced" once the log-on download has ended, then quits.
int runClient(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    SwitchboardTestSession session;
    session.useKey(QByteArray::fromBase64(args.value(3).toLatin1()));
    FileCommitModel model(args.value(4));
    ChildHost host(model);
    host.url = args.value(2);
    FakeSenderDirectory directory;
    directory.uncreatable.insert(QStringLiteral("ghost"));
    KorvoSwitchboardOptions options;
    options.host = &host;
    options.senderDirectory = &directory;
    KorvoSwitchboardService link(options);
    KorvoRuntimeMessageService runtime(nullptr, &link);
    KorvoMessageService *service = runtime.service();
    service->setCommitModel(&model);
    service->login(session.session.get(), false);
    if (!QTest::qWaitFor([&] { return service->serviceState() == int(KorvoMessageServiceTypes::StateLoggedIn); }))
        return 2;

    int arrived = 0;
    int dropped = 0;
    const auto settleThenSay = [service](const char *line) {
        // Everything the link handed the commit worker was queued before this.
        QMetaObject::invokeMethod(service->commitWorker(), [] {}, Qt::BlockingQueuedConnection);
        say(line);
    };
    const auto check = [&] {
        if (arrived == 4 && dropped == 1)
            settleThenSay("handled");
    };
    QObject::connect(&link, &KorvoSwitchboardService::signalInboxReceived, &app, [&] { ++arrived; check(); });
    QObject::connect(&link, &KorvoSwitchboardService::signalDownloadDropped, &app, [&] { ++dropped; check(); });
    QObject::connect(service, &KorvoMessageService::signalDownloadAtLoginEnd, &app, [&] {
        settleThenSay("synced");
        app.quit();
    });
    link.login(session.session.get(), QStringLiteral("me"), QStringLiteral("my-app"), QStringLiteral("token"),
               QStringLiteral("net"), true);
    return app.exec();
}

SwitchboardMessage backlogFrame(qint64 msn)
{
    SwitchboardMessage m = downloadFrame(msn);
    m.mutable_download_message()->set_from_uname(msn == 14 ? "ghost" : "alice");
    return m;
}

} // namespace

class tst_KorvoSwitchboardCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void earlierMessagesSurviveACrashAfterADrop();

private:
    bool waitForLine(QProcess &client, const QByteArray &line, QByteArray *output);
};

bool tst_KorvoSwitchboardCrashRecovery::waitForLine(QProcess &client, const QByteArray &line, QByteArray *output)
{
    return QTest::qWaitFor(
            [&] {
                *output += client.readAllStandardOutput();
                return output->split('\n').contains(line) || client.state() == QProcess::NotRunning;
            },
            10000)
        && output->split('\n').contains(line);
}

void tst_KorvoSwitchboardCrashRecovery::earlierMessagesSurviveACrashAfterADrop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString statePath = dir.filePath(QStringLiteral("client-state"));
    QVERIFY((StoredState{10, {}}.write(statePath)));
    SwitchboardTestSession session;
    SealedSwitchboardServer server(&session);
    server.answerLogon = false;
    bool endDownload = false;
    connect(&server, &SealedSwitchboardServer::connected, this, [&] {
        server.send(logonFrame(true, 5));
        for (qint64 msn = 11; msn <= 15; ++msn)
            server.send(backlogFrame(msn));
        if (endDownload)
            server.send([] {
                SwitchboardMessage m;
                m.mutable_sync_end();
                return m;
            }());
    });
    const QStringList args = {QStringLiteral("--client"), server.url(),
                              QString::fromLatin1(session.sessionKey.toBase64()), statePath};

    // First run: 11 to 13 wait for the block save, 14 is dropped, 15 arrives;
    // then the client dies without saving.
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(), args);
    QByteArray output;
    QVERIFY2(waitForLine(first, "handled", &output), output.constData());
    first.kill();
    QVERIFY(first.waitForFinished(5000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    StoredState state = StoredState::read(statePath);
    QCOMPARE(state.stored, QList<qint64>());
    // The drop did not move the last MSN past the unsaved 11 to 13.
    QCOMPARE(state.lastMsn, qint64(10));

    // Restart: the log-on asks for everything after 10 again.
    endDownload = true;
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), args);
    output.clear();
    QVERIFY2(waitForLine(second, "synced", &output), output.constData());
    // The child may already have ended while its last line was read.
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(5000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.upgrades.size(), 2);
    QVERIFY(server.upgrades.at(1).contains(qMakePair(QByteArray("korvo-last-msg-id"), QByteArray("10"))));
    state = StoredState::read(statePath);
    QCOMPARE(state.stored, (QList<qint64>{11, 12, 13, 15}));
    QCOMPARE(state.lastMsn, qint64(15));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);
    QCoreApplication app(argc, argv);
    tst_KorvoSwitchboardCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KorvoSwitchboardCrashRecovery.moc"
