// The runtime's answer to messages: installed for messages whose session
// gives none, room recipients from the user cache.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoRuntimeMessageServices.h"

#include <QTest>

using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoUser;

class tst_KorvoRuntimeMessageServices : public QObject
{
    Q_OBJECT

private slots:
    void installedAnswerStandsInForTheSession();
    void roomRecipientsFromTheUserCache();
};

void tst_KorvoRuntimeMessageServices::installedAnswerStandsInForTheSession()
{
    MessagingTestDatabase db;
    QVERIFY(db.isOpen());
    FakeMessageSession session;
    FakeMessageServices installed;
    KorvoMessage::setServices(&installed);
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m"), QString(), 1000,
                                                0, 1000, 0, QString(), QString(), 0, nullptr, &session);
    message->persist = false;
    message->resetReactionList();
    QCOMPARE(installed.reactionModels, 1);

    // The session's own answer comes first.
    FakeMessageServices own;
    session.servicesAbove = &own;
    message->resetReactionList();
    QCOMPARE(own.reactionModels, 1);
    QCOMPARE(installed.reactionModels, 1);

    session.servicesAbove = nullptr;
    KorvoRuntimeMessageServices::uninstall();
    message->resetReactionList();
    QVERIFY(!message->reactionList);
}

void tst_KorvoRuntimeMessageServices::roomRecipientsFromTheUserCache()
{
    MessagingTestDatabase db;
    QVERIFY(db.isOpen());
    FakeUserSession users;
    KorvoUser *bob = KorvoUser::userForUserId(QStringLiteral("bob@example.com"), &users);
    QVERIFY(bob);
    MessageBody body;
    auto *known = body.add_targetusersv2();
    known->set_userid(bob->serverIdHash().toStdString());
    known->set_username("bob@example.com");
    body.add_targetusersv2()->set_userid("not-cached-hash");
    body.add_targetusersv2()->set_username("no hash");

    const KorvoRuntimeMessageServices services;
    QStringList missing;
    const QList<KorvoDBObject *> found = services.roomMemberAliases(body, &missing);
    QCOMPARE(found, QList<KorvoDBObject *>{bob});
    QCOMPARE(missing, QStringList{QStringLiteral("not-cached-hash")});
    // What has no service yet keeps the fallbacks.
    QVERIFY(!services.hasResendManager());
    QVERIFY(services.controlText(body, QString(), nullptr).isNull());
    QVERIFY(!services.createReactionList(&body));
    KorvoUser::clearCache();
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeMessageServices)
#include "tst_KorvoRuntimeMessageServices.moc"
