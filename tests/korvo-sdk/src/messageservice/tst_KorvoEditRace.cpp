// Received edits applied on the commit thread while the GUI thread applies
// the completions of the user's own edits, in one conversation. Meant for
// the ThreadSanitizer build: the edit lock must keep the two apart.

#include "EditTestKit.h"

#include "messageservice/KorvoEditMgr.h"
#include "process/KorvoLog.h"

#include <QThread>
#include <QtTest>

#include <atomic>

using namespace KorvoCore;

class tst_KorvoEditRace : public QObject
{
    Q_OBJECT

private slots:
    void receivedAndOwnEditsAtOnce();
};

void tst_KorvoEditRace::receivedAndOwnEditsAtOnce()
{
    KorvoLog::setProduction(true); // no message ids in the log lines
    EditTestKit kit;
    QVERIFY(kit.isReady());
    KorvoEditMgr mgr(nullptr, nullptr);
    KorvoMessage *bobs = kit.stored(QStringLiteral("b1"), kit.bob, EditTestKit::textBody("bob 0"));
    KorvoMessage *alices = kit.stored(QStringLiteral("a1"), kit.alice, EditTestKit::textBody("alice 0"));
    constexpr int kRounds = 200;

    // The commit worker's share: bob's edits, made up front on this thread
    // as the download worker would hand them over.
    std::vector<std::unique_ptr<KorvoMessage>> received;
    for (int i = 1; i <= kRounds; ++i)
        received.push_back(kit.edit(kit.bob, EditTestKit::contentEdit(QStringLiteral("b1"), "bob " + std::to_string(i)),
                                    1700001000 + i, 0));
    std::vector<std::unique_ptr<KorvoOutbox>> sent;
    for (int i = 1; i <= kRounds; ++i) {
        auto outbox = std::make_unique<KorvoOutbox>(KorvoMessage::Sent, 1700001000 + i, 0, 9000, QByteArray(),
                                                    QStringLiteral("e%1").arg(i), 0, 0, kit.alice->userIDHash,
                                                    QStringLiteral("app"), 0, &kit.messages);
        outbox->vGroupID = kit.vGroupID;
        outbox->setBodyData(
            MessageBodyCodec::serialize(EditTestKit::contentEdit(QStringLiteral("a1"), "alice " + std::to_string(i))),
            false, false);
        sent.push_back(std::move(outbox));
    }

    std::atomic<bool> go{false};
    std::atomic<int> refused{0};
    std::unique_ptr<QThread> commit(QThread::create([&] {
        while (!go.load())
            QThread::yieldCurrentThread();
        for (auto &edit : received) {
            if (!mgr.processInbox(edit.get()))
                ++refused;
        }
    }));
    commit->setObjectName(QStringLiteral("KorvoMessageSvcThread"));
    commit->start();
    go = true;
    for (auto &outbox : sent)
        mgr.textOutboxComplete(outbox.get(), true, QString(), QString());
    QVERIFY(commit->wait(60000));

    QCOMPARE(refused.load(), 0);
    for (const auto &edit : received)
        QVERIFY(edit->deleted);
    // Each message ends with the last edit made to it, marked as edited.
    QCOMPARE(bobs->bodyText, QStringLiteral("bob %1").arg(kRounds));
    QCOMPARE(alices->bodyText, QStringLiteral("alice %1").arg(kRounds));
    QCOMPARE(EditTestKit::storedBody(bobs).text().text(), "bob " + std::to_string(kRounds));
    QCOMPARE(EditTestKit::storedBody(alices).text().text(), "alice " + std::to_string(kRounds));
    QVERIFY(bobs->isContentEdited && alices->isContentEdited);
    KorvoLog::resetProduction();
}

QTEST_GUILESS_MAIN(tst_KorvoEditRace)
#include "tst_KorvoEditRace.moc"
