// The sender's own message as the runtime's compose environment leaves it:
// sealed under the signed-in session (it carries the message session) and
// listed in its conversation, so the sender's history shows it.
#include "../messaging/ConvoTestSupport.h"
#include "../messaging/FakeMessageSession.h"

#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoRuntimeComposeEnvironment.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeComposeEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void outboxJoinsItsConversation();
};

void tst_KorvoRuntimeComposeEnvironment::outboxJoinsItsConversation()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    FakeMessageSession messages;
    messages.sharedContext = fx.session->cryptoContext();
    messages.usersSession = fx.session.get();
    messages.self = fx.self;
    KorvoConvo::setMessageSession(&messages);
    KorvoRuntimeComposeEnvironment environment;
    environment.install();

    KorvoUser *bob = fx.user(QStringLiteral("bob@example.com"));
    const QString id = KorvoConvo::computeVGroupID(fx.session.get(), {bob}, false);
    auto *convo = new KorvoConvo(fx.session.get(), id, QStringLiteral("title"), {bob}, 3600, 0, true, false, true);
    KorvoConvo::convoAdd(id, convo, true);
    QCoreApplication::processEvents();

    KorvoComposeCtx compose(nullptr, 1000, id, false, 3600, 0);
    QCOMPARE(compose.setBody("body"), 1);
    KorvoOutbox *outbox = compose.createOutbox({}, false);
    QVERIFY(outbox);
    QCOMPARE(outbox->session, &messages);
    QVERIFY(convo->messageList.contains(outbox->msgId()));
    QCOMPARE(outbox->convo.data(), convo);

    environment.uninstall();
    convo->messageList.clear();
    KorvoConvo::setMessageSession(nullptr);
}

QTEST_MAIN(tst_KorvoRuntimeComposeEnvironment)
#include "tst_KorvoRuntimeComposeEnvironment.moc"
