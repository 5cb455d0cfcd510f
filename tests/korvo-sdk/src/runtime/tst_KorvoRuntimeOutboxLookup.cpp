#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"

#include "database/KorvoDBCaches.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoRuntimeOutboxLookup.h"
#include "runtime/KorvoRuntimeSwitchboardHost.h"

#include <QtTest>

using namespace KorvoCore;

// The switchboard's look-up of a stored outbox message by client MSN, for a
// confirmation that outlived its send context.
class tst_KorvoRuntimeOutboxLookup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void findsTheStoredOutgoingMessage();

private:
    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    FakeMessageServices m_services;
};

void tst_KorvoRuntimeOutboxLookup::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->servicesAbove = &m_services;
    m_messages->sharedContext = m_fx->session->cryptoContext();
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoMessage::clearLiveMessages();
}

void tst_KorvoRuntimeOutboxLookup::cleanup()
{
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

void tst_KorvoRuntimeOutboxLookup::findsTheStoredOutgoingMessage()
{
    const QString vGroupID(64, QLatin1Char('c'));
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("title"),
                                 {m_fx->user(QStringLiteral("bob@example.com"))}, 3600, 0, true, false, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    convo->save();
    auto *sent = new KorvoOutbox(KorvoMessage::Sent, 1700000000, 0, 1000, QByteArray("key"),
                                 QStringLiteral("t%1").arg(1, 63, 10, QLatin1Char('0')), 0, 0,
                                 QStringLiteral("self"), QStringLiteral("app"), 0, m_messages.get());
    sent->bodyText = QStringLiteral("hi");
    sent->clientMSN = 21;
    sent->vGroupID = vGroupID;
    convo->addMessage(sent);
    sent->dirty = true;
    sent->save();

    KorvoRuntimeSwitchboardHost host;
    QCOMPARE(host.outboxForClientMsn(21), sent);
    // No stored row, no number, or a conversation no longer loaded.
    QCOMPARE(host.outboxForClientMsn(22), nullptr);
    QCOMPARE(KorvoRuntimeOutboxLookup::find(0), nullptr);
    QCOMPARE(KorvoRuntimeOutboxLookup::find(-1), nullptr);
    KorvoConvo *removed = KorvoConvo::removeFromConvoList(vGroupID);
    QCOMPARE(removed, convo);
    QCOMPARE(KorvoRuntimeOutboxLookup::find(21), nullptr);
    KorvoConvo::convoAdd(vGroupID, removed, false); // the fixture's clean-up takes it
    QCOMPARE(KorvoRuntimeOutboxLookup::find(21), sent);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeOutboxLookup)
#include "tst_KorvoRuntimeOutboxLookup.moc"
