// The one-to-one manager: starting a direct message (the user check and its
// failures), the control messages of direct messages, deleting a direct
// message and clearing its verification state.

#include "EditTestKit.h"
#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoOneToOneHost.h"
#include "messageservice/KorvoResendHost.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messageservice/KorvoSendCompletions.h"
#include "process/KorvoLog.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"
#include "support/LogCapture.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

class RecordingHost : public KorvoOneToOneHost
{
public:
    bool mlsServiceEnabled() const override { return mlsService; }
    bool mlsProtocolEnabled() const override { return mlsProtocol; }
    bool submitRequest(KorvoRequestContext *context) override
    {
        if (!accepts)
            return false;
        submitted << qobject_cast<KorvoUserValidateUpdate *>(context);
        return true;
    }
    KorvoMessageResendMgr *resendManager() const override { return resends; }

    KorvoMessageResendMgr *resends = nullptr;
    bool mlsService = false;
    bool mlsProtocol = false;
    bool accepts = true;
    QList<QPointer<KorvoUserValidateUpdate>> submitted;
};

// Automatic resend switched on, nothing else answered.
class ResendOnHost : public KorvoResendHost
{
public:
    bool autoResendEnabled() const override { return true; }
    int resendPeriodMinutes() const override { return 20; }
    qint64 appClockSeconds() const override { return 1700000000; }
    bool isClientOnline() const override { return false; }
    bool resendMessage(KorvoMessage *) override { return false; }
    QList<QPair<QString, QString>> failedRows(qint64, bool) const override { return {}; }
    KorvoConvo *convoFor(const QString &vGroupID) const override { return KorvoConvo::convoForVGroupID(vGroupID); }
    KorvoMessage *messageFor(KorvoConvo *, const QString &) const override { return nullptr; }
    void queueSendCompletedMetric(KorvoMessage *) const override {}
    void rekeyMessage(KorvoMessage *) const override {}
};

} // namespace

class tst_KorvoOneToOneMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void claims_data();
    void claims();
    void unknownMemberFailsAtOnce();
    void startStoresTheCreationOnTheRequest_data();
    void startStoresTheCreationOnTheRequest();
    void unsubmittableRequestFails();
    void failedChecks_data();
    void failedChecks();
    void nullContextFails();
    void passedChecks_data();
    void passedChecks();
    void forwardGoesToTheNewConversation();

    void deleteFromOwnDeviceRemovesTheConversation_data();
    void deleteFromOwnDeviceRemovesTheConversation();
    void unreadableControlMessageIsAFailure();
    void confirmedOwnDeleteReachesTheManager();
    void deleteSendsToOwnDevicesAndRemovesOnConfirmation_data();
    void deleteSendsToOwnDevicesAndRemovesOnConfirmation();
    void deleteIsRefusedWithoutPermission();
    void confirmedDeleteContextReachesTheManager();
    void clearVerifyState();

private:
    KorvoUserValidateUpdate *submittedContext();
    // Answers the last submitted check as the server does for a valid user.
    void passCheck(KorvoUser *user);

    std::unique_ptr<EditTestKit> m_kit;
    RecordingHost m_host;
    RecordingBackups m_backups;
    std::unique_ptr<KorvoOneToOneMgr> m_mgr;
};

void tst_KorvoOneToOneMgr::initTestCase()
{
    KorvoLog::setProduction(false);
}

void tst_KorvoOneToOneMgr::init()
{
    m_kit = std::make_unique<EditTestKit>();
    QVERIFY(m_kit->isReady());
    KorvoUserValidationBase::setUserSession(m_kit->fx.session.get());
    m_host = RecordingHost();
    m_backups = RecordingBackups();
    m_mgr = std::make_unique<KorvoOneToOneMgr>(nullptr, &m_backups, &m_host);
}

void tst_KorvoOneToOneMgr::cleanup()
{
    m_mgr.reset();
    for (const QPointer<KorvoUserValidateUpdate> &context : std::as_const(m_host.submitted))
        delete context.data();
    KorvoUserValidationBase::setUserSession(nullptr);
    m_kit.reset();
}

KorvoUserValidateUpdate *tst_KorvoOneToOneMgr::submittedContext()
{
    return m_host.submitted.isEmpty() ? nullptr : m_host.submitted.last().data();
}

void tst_KorvoOneToOneMgr::claims_data()
{
    QTest::addColumn<int>("convoType");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<bool>("claimed");
    for (int type : {4005, 4011, 4012, 4013, 4014, 4017, 4999, 5000})
        QTest::addRow("%d in a direct message", type) << 0 << type << true;
    QTest::newRow("4001 in a direct message") << 0 << 4001 << false;
    QTest::newRow("text in a direct message") << 0 << 1000 << false;
    QTest::newRow("edit in a direct message") << 0 << 9000 << false;
    QTest::newRow("4005 in a room") << 1 << 4005 << false;
    QTest::newRow("4011 in a group") << 2 << 4011 << false;
}

void tst_KorvoOneToOneMgr::claims()
{
    QFETCH(int, convoType);
    QFETCH(int, msgType);
    QFETCH(bool, claimed);
    QCOMPARE(m_mgr->acceptsMessage(convoType, msgType, false), claimed);
    QCOMPARE(m_mgr->acceptsMessage(convoType, msgType, true), claimed);
}

void tst_KorvoOneToOneMgr::unknownMemberFailsAtOnce()
{
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    LogCapture log;
    QVERIFY(!m_mgr->createOneToOne(nullptr, QStringLiteral("nobody@example.com"), 3600, 0));
    QVERIFY(!m_mgr->createOneToOne(nullptr, nullptr, QStringLiteral("nobody@example.com"), 3600, 0));
    QVERIFY(m_host.submitted.isEmpty());
    QCOMPARE(failures.size(), 2);
    const QJsonObject info{{"errorCode", "DM_CREATE_UNABLE_TO_FIND_USER_IN_DB"}, {"user", "nobody@example.com"}};
    for (const QList<QVariant> &failure : std::as_const(failures)) {
        QCOMPARE(failure.at(0).toInt(), 2010);
        QCOMPARE(failure.at(1).toString(), QStringLiteral("nobody@example.com"));
        QCOMPARE(failure.at(2).toJsonObject(), info);
    }
    QVERIFY(log.contains(QStringLiteral("Error finding user record for nobody@example.com")));
}

void tst_KorvoOneToOneMgr::startStoresTheCreationOnTheRequest_data()
{
    QTest::addColumn<bool>("mlsService");
    QTest::addColumn<bool>("mlsProtocol");
    QTest::addColumn<bool>("withForward");
    QTest::addColumn<bool>("isMLS");
    QTest::newRow("legacy, by name") << false << false << false << false;
    QTest::newRow("service without protocol") << true << false << true << false;
    QTest::newRow("MLS") << true << true << true << true;
}

void tst_KorvoOneToOneMgr::startStoresTheCreationOnTheRequest()
{
    QFETCH(bool, mlsService);
    QFETCH(bool, mlsProtocol);
    QFETCH(bool, withForward);
    QFETCH(bool, isMLS);
    m_host.mlsService = mlsService;
    m_host.mlsProtocol = mlsProtocol;
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    const QString bobName = m_kit->bob->userId();
    if (withForward)
        QVERIFY(m_mgr->createOneToOne(nullptr, m_kit->bob, bobName, 600, 30, QJsonObject()));
    else
        QVERIFY(m_mgr->createOneToOne(nullptr, bobName, 600, 30));
    KorvoUserValidateUpdate *context = submittedContext();
    QVERIFY(context);
    QCOMPARE(context->users, QList<KorvoUser *>{m_kit->bob});
    QVERIFY(!context->showS);
    QVERIFY(context->requestAllKeys);
    QCOMPARE(context->retriesLeft, 0);
    QCOMPARE(context->value(KorvoOneToOneMgr::MemberKey).toString(), bobName);
    QCOMPARE(context->value(KorvoOneToOneMgr::TtlKey).toInt(), 600);
    QCOMPARE(context->value(KorvoOneToOneMgr::BorKey).toInt(), 30);
    QCOMPARE(context->value(KorvoOneToOneMgr::IsMlsKey).toBool(), isMLS);
    // The second form stores the forward information even when it is empty.
    QCOMPARE(context->parameters.contains(KorvoMsgSubscriber::ForwardInfoKey), withForward);
    QVERIFY(failures.isEmpty());
}

void tst_KorvoOneToOneMgr::unsubmittableRequestFails()
{
    m_host.accepts = false;
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    QVERIFY(!m_mgr->createOneToOne(nullptr, m_kit->bob->userId(), 600, 0));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).toInt(), 2009);
}

void tst_KorvoOneToOneMgr::failedChecks_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("userError");  // -1: no results at all
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("namesUser");
    QTest::newRow("API error") << 1 << 1 << 0 << true << 2009 << "DM_CREATE_GENERIC_VALIDATION_ERROR" << false;
    QTest::newRow("request failed") << 0 << 2 << 0 << true << 2009 << "DM_CREATE_GENERIC_VALIDATION_ERROR" << false;
    QTest::newRow("no results") << 0 << 1 << -1 << true << 2009 << "DM_CREATE_GENERIC_VALIDATION_ERROR" << false;
    QTest::newRow("not migrated") << 0 << 1 << 51 << true << 51 << "USER_NOT_MIGRATED" << true;
    QTest::newRow("federation not permitted") << 0 << 1 << 67 << true << 67 << "NETWORK_FEDERATED_NOT_PERMITTED"
                                              << true;
    QTest::newRow("other user error") << 0 << 1 << 13 << true << 2009 << "DM_CREATE_GENERIC_VALIDATION_ERROR"
                                      << true;
    QTest::newRow("user error without a user") << 0 << 1 << 51 << false << 51 << "USER_NOT_MIGRATED" << false;
}

void tst_KorvoOneToOneMgr::failedChecks()
{
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    QFETCH(int, userError);
    QFETCH(bool, withUser);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, namesUser);
    QVERIFY(m_mgr->createOneToOne(nullptr, m_kit->bob->userId(), 600, 0));
    QPointer<KorvoUserValidateUpdate> context = submittedContext();
    QVERIFY(context);
    context->apiStatus = apiStatus;
    context->result = result;
    if (userError >= 0) {
        KorvoUserValidationResult record;
        record.user = withUser ? m_kit->bob : nullptr;
        record.apiErrorCode = userError;
        context->validationResults << record;
    }
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    QSignalSpy created(m_mgr.get(), &KorvoOneToOneMgr::oneToOneCreated);
    emit context->signalRequestCompleted(context);
    QCOMPARE(failures.size(), 1);
    QVERIFY(created.isEmpty());
    const QString user = namesUser ? m_kit->bob->userId() : QString();
    QCOMPARE(failures.at(0).at(0).toInt(), code);
    QCOMPARE(failures.at(0).at(1).toString(), user);
    QCOMPARE(failures.at(0).at(2).toJsonObject(), (QJsonObject{{"errorCode", text}, {"user", user}}));
    // Released on every path.
    QTRY_VERIFY(!context);
}

void tst_KorvoOneToOneMgr::nullContextFails()
{
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    m_mgr->slotCreateOneToOneUserCheckComplete(nullptr);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).toInt(), 2009);
    QVERIFY(failures.at(0).at(1).toString().isEmpty());
}

void tst_KorvoOneToOneMgr::passCheck(KorvoUser *user)
{
    KorvoUserValidateUpdate *context = submittedContext();
    QVERIFY(context);
    context->apiStatus = 0;
    context->result = 1;
    KorvoUserValidationResult record;
    record.user = user;
    context->validationResults << record;
    emit context->signalRequestCompleted(context);
}

void tst_KorvoOneToOneMgr::passedChecks_data()
{
    QTest::addColumn<QString>("member");   // bob has a direct message already, carol has none
    QTest::addColumn<bool>("mlsAtStart");  // service and protocol on when the creation starts
    QTest::addColumn<bool>("mlsAtEnd");    // the service still on when the check comes back
    QTest::addColumn<QString>("outcome");  // created, mls or failed
    QTest::newRow("existing direct message") << "bob" << false << false << "created";
    QTest::newRow("new direct message") << "carol" << false << false << "created";
    QTest::newRow("MLS creates it") << "carol" << true << true << "mls";
    QTest::newRow("MLS switched off meanwhile") << "carol" << true << false << "failed";
}

void tst_KorvoOneToOneMgr::passedChecks()
{
    QFETCH(QString, member);
    QFETCH(bool, mlsAtStart);
    QFETCH(bool, mlsAtEnd);
    QFETCH(QString, outcome);
    KorvoUser *carol = m_kit->fx.user(QStringLiteral("carol@example.com"));
    KorvoUser *user = member == "bob" ? m_kit->bob : carol;
    const QString name = user->userId();
    const QString derivedId = KorvoConvo::setDmVGroupTag(m_kit->fx.session.get(), {carol}, KorvoConvo::OneToOne);
    const QString expectedId = member == "bob" ? m_kit->vGroupID : derivedId;
    m_host.mlsService = m_host.mlsProtocol = mlsAtStart;
    QSignalSpy created(m_mgr.get(), &KorvoOneToOneMgr::oneToOneCreated);
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    QSignalSpy mls(m_mgr.get(), &KorvoOneToOneMgr::signalChatCreateDm);
    const int convosBefore = KorvoConvo::convoList()->count();

    QVERIFY(m_mgr->createOneToOne(nullptr, name, 600, 30));
    QPointer<KorvoUserValidateUpdate> context = submittedContext();
    m_host.mlsService = mlsAtEnd;
    passCheck(user);

    QCOMPARE(created.size() + failures.size() + mls.size(), 1);
    if (outcome == "created") {
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.at(0).at(0).toString(), expectedId);
        QCOMPARE(KorvoConvo::convoList()->count(), convosBefore + (member == "bob" ? 0 : 1));
        // Asking again finds the same conversation and makes nothing new.
        QVERIFY(m_mgr->createOneToOne(nullptr, name, 600, 30));
        passCheck(user);
        QCOMPARE(created.size(), 2);
        QCOMPARE(created.at(1).at(0).toString(), expectedId);
        QCOMPARE(KorvoConvo::convoList()->count(), convosBefore + (member == "bob" ? 0 : 1));
    } else if (outcome == "mls") {
        QCOMPARE(mls.at(0).at(0).value<KorvoUser *>(), carol);
        QCOMPARE(mls.at(0).at(1).toInt(), 600);
        QCOMPARE(mls.at(0).at(2).toInt(), 30);
        QCOMPARE(mls.at(0).at(3).toString(), derivedId);
        QCOMPARE(KorvoConvo::convoList()->count(), convosBefore);
    } else {
        QCOMPARE(failures.at(0).at(0).toInt(), 2011);
        QCOMPARE(failures.at(0).at(1).toString(), name);
        QCOMPARE(failures.at(0).at(2).toJsonObject(),
                 (QJsonObject{{"errorCode", "DM_CREATE_GENERIC_ERROR"}, {"user", name}}));
    }
    QTRY_VERIFY(!context);
}

void tst_KorvoOneToOneMgr::forwardGoesToTheNewConversation()
{
    QSignalSpy forwards(m_mgr.get(), &KorvoOneToOneMgr::signalForwardMessageRequested);
    const QString name = m_kit->bob->userId();
    QVERIFY(m_mgr->createOneToOne(nullptr, m_kit->bob, name, 600, 0, QJsonObject{{"msgId", "m-9"}}));
    passCheck(m_kit->bob);
    QCOMPARE(forwards.size(), 1);
    QCOMPARE(forwards.at(0).at(0).toJsonObject(),
             (QJsonObject{{"msgId", "m-9"}, {"targetVGroupId", m_kit->vGroupID}}));
    // An empty forward request forwards nothing.
    QVERIFY(m_mgr->createOneToOne(nullptr, m_kit->bob, name, 600, 0, QJsonObject()));
    passCheck(m_kit->bob);
    QCOMPARE(forwards.size(), 1);
}

void tst_KorvoOneToOneMgr::deleteFromOwnDeviceRemovesTheConversation_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("sentRecord");  // the user's own record after the server confirmed it
    QTest::addColumn<bool>("isMLS");
    QTest::addColumn<bool>("removed");
    QTest::newRow("alice's other device") << "alice" << false << false << true;
    QTest::newRow("alice's other device, MLS") << "alice" << false << true << true;
    QTest::newRow("bob") << "bob" << false << false << false;
    QTest::newRow("nobody known") << "nobody" << false << false << false;
    QTest::newRow("alice's own sent record") << "alice" << true << false << true;
}

void tst_KorvoOneToOneMgr::deleteFromOwnDeviceRemovesTheConversation()
{
    QFETCH(QString, sender);
    QFETCH(bool, sentRecord);
    QFETCH(bool, isMLS);
    QFETCH(bool, removed);
    KorvoConvo *convo = m_kit->convo;
    convo->isMLS = isMLS;
    const QString vGroupID = m_kit->vGroupID;
    // A failed send of alice's waits for its automatic resend.
    ResendOnHost resendRules;
    KorvoMessageResendMgr resends(&resendRules);
    m_host.resends = &resends;
    KorvoMessage *failed = m_kit->stored(QStringLiteral("f-1"), m_kit->alice, EditTestKit::textBody("later"));
    resends.schedule(failed, 0);
    QCOMPARE(resends.scheduledCount(), 1);
    KorvoGroupControlDeleteSecureRoom control(m_kit->fx.session.get(), convo);
    control.setHidden(false);
    const MessageBody body = control.messageBody;
    KorvoUser *from = sender == "alice" ? m_kit->alice : sender == "bob" ? m_kit->bob : nullptr;
    auto message = m_kit->edit(from, body, 1700000600, 0, 4005);
    if (sentRecord) {
        message->bodyParsed = false; // an outbox record read back from its row
        QVERIFY(m_mgr->processSentControlMessage(message.get()));
    } else {
        QVERIFY(m_mgr->processInbox(message.get()));
    }
    QCOMPARE(KorvoConvo::convoForVGroupID(vGroupID).isNull(), removed);
    QCOMPARE(convo->deleted, removed);
    if (removed) {
        QCOMPARE(convo->deleteReason, 5);
        QVERIFY(!convo->deleteFlag); // not the user's action on this device
    }
    QCOMPARE(m_backups.sessions.size(), removed && !isMLS ? 1 : 0);
    QCOMPARE(resends.scheduledCount(), removed ? 0 : 1);
    m_host.resends = nullptr;
}

void tst_KorvoOneToOneMgr::confirmedOwnDeleteReachesTheManager()
{
    KorvoRuntimeMessagePipeline pipeline(nullptr, 2, false); // mode 2: nothing registered
    KorvoGroupControlDeleteSecureRoom control(m_kit->fx.session.get(), m_kit->convo);
    control.setHidden(false);
    auto outbox = std::make_unique<KorvoOutbox>(KorvoMessage::Sent, 1700000600, 0, 4005, QByteArray(),
                                                QStringLiteral("d-1"), 0, 0, m_kit->alice->userIDHash,
                                                QStringLiteral("app"), 0, &m_kit->messages);
    outbox->vGroupID = m_kit->vGroupID;
    outbox->bodyData = MessageBodyCodec::serialize(control.messageBody); // not parsed yet
    // A room's confirmation belongs to the room manager.
    pipeline.sendCompletions()->processSentControlMessage(outbox.get(), true);
    QVERIFY(KorvoConvo::convoForVGroupID(m_kit->vGroupID));
    pipeline.sendCompletions()->processSentControlMessage(outbox.get(), false);
    QVERIFY(!KorvoConvo::convoForVGroupID(m_kit->vGroupID));
}

void tst_KorvoOneToOneMgr::deleteSendsToOwnDevicesAndRemovesOnConfirmation_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("sendState");
    QTest::addColumn<bool>("removed");
    QTest::newRow("confirmed") << 0 << int(KorvoSendContext::StateDone) << true;
    QTest::newRow("refused by the server") << 7 << int(KorvoSendContext::StateDone) << false;
    QTest::newRow("failed send") << 0 << int(KorvoSendContext::StateFailed) << false;
}

// The deletion goes out to alice's own devices only, as one visible 4005
// that names the conversation; the conversation goes once it is confirmed
// and stays (with an error) when the send fails.
void tst_KorvoOneToOneMgr::deleteSendsToOwnDevicesAndRemovesOnConfirmation()
{
    QFETCH(int, apiStatus);
    QFETCH(int, sendState);
    QFETCH(bool, removed);
    RecordingSendPath path;
    KorvoOneToOneMgr mgr(&path, &m_backups, &m_host);
    ResendOnHost resendRules;
    KorvoMessageResendMgr resends(&resendRules);
    m_host.resends = &resends;
    KorvoMessage *failed = m_kit->stored(QStringLiteral("f-1"), m_kit->alice, EditTestKit::textBody("later"));
    resends.schedule(failed, 0);
    QSignalSpy errors(&mgr, &KorvoMsgSubscriber::signalError);
    const QString vGroupID = m_kit->vGroupID;
    {
        LogCapture log;
        QVERIFY(!mgr.deleteConvoStart(QStringLiteral("no-such-conversation")));
        QVERIFY(log.contains(QStringLiteral("KorvoMsgSubscriber::deleteConvoStart - could not find convo for vgroupId:")));
        QVERIFY(path.submitted.isEmpty());
    }

    QVERIFY(mgr.deleteConvoStart(vGroupID));
    QCOMPARE(path.submitted.size(), 1);
    QPointer<KorvoSendContext> context = path.submitted.first();
    QCOMPARE(context->messageType, 4005);
    QCOMPARE(context->explicitRecipients, QList<KorvoUser *>{m_kit->alice});
    QCOMPARE(context->value(KorvoMsgSubscriber::ConvoIdKey).toString(), vGroupID);
    QVERIFY(context->body->has_control());
    QVERIFY(!context->body->ishidden());
    QCOMPARE(resends.scheduledCount(), 0); // dropped as the deletion starts
    QVERIFY(KorvoConvo::convoForVGroupID(vGroupID)); // not before the server confirmed it

    context->apiStatus = apiStatus;
    context->result = 1;
    context->sendState = sendState;
    context->errorText = apiStatus ? QStringLiteral("Refused") : QString();
    mgr.deleteConvoDone(context);
    QCOMPARE(KorvoConvo::convoForVGroupID(vGroupID).isNull(), removed);
    QCOMPARE(m_backups.sessions.size(), removed ? 1 : 0);
    if (removed) {
        QCOMPARE(m_kit->convo->deleteReason, 5);
        QVERIFY(m_kit->convo->deleteFlag); // the user's own action
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to delete conversation."));
        QCOMPARE(errors.at(0).at(1).toString(), context->errorText);
        QCOMPARE(errors.at(0).at(2).toJsonObject(),
                 (QJsonObject{{"errorCode", "DELETE_CONVO_FAILED_WITH_ERROR_DETAILS"},
                              {"type", "conversation"},
                              {"message", context->errorText}}));
    }
    QTRY_VERIFY(!context);
    m_host.resends = nullptr;
}

void tst_KorvoOneToOneMgr::deleteIsRefusedWithoutPermission()
{
    RecordingSendPath path;
    KorvoOneToOneMgr mgr(&path, &m_backups, &m_host);
    QSignalSpy errors(&mgr, &KorvoMsgSubscriber::signalError);
    // A plain member of a room may not delete it.
    auto *room = new KorvoConvo(m_kit->fx.session.get(), QStringLiteral("S") + QString(63, QLatin1Char('c')),
                                QStringLiteral("room"), {m_kit->bob}, 3600, 0, true, false, true);
    room->convoType = KorvoConvo::Room;
    room->masterOfRoom = false;
    KorvoConvo::convoAdd(room->vGroupID, room, false);
    QVERIFY(mgr.deleteConvoStart(room->vGroupID));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to delete room."));
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("You are not permissioned to delete room."));
    QCOMPARE(errors.at(0).at(2).toJsonObject(),
             (QJsonObject{{"errorCode", "DELETE_CONVO_NOT_AUTHORIZED_ROOM_MODERATOR_REQUIRED"}, {"type", "room"}}));
    // A group with members is left, not deleted: without a room manager
    // nothing happens.
    auto *group = new KorvoConvo(m_kit->fx.session.get(), QStringLiteral("G") + QString(63, QLatin1Char('d')),
                                 QStringLiteral("group"), {m_kit->bob}, 3600, 0, true, false, true);
    group->convoType = KorvoConvo::Group;
    KorvoConvo::convoAdd(group->vGroupID, group, false);
    QVERIFY(!mgr.deleteConvoStart(group->vGroupID));
    QCOMPARE(errors.size(), 1);
    QVERIFY(path.submitted.isEmpty());
    QVERIFY(KorvoConvo::convoForVGroupID(room->vGroupID));
    QVERIFY(KorvoConvo::convoForVGroupID(group->vGroupID));
}

// The commit worker hands a confirmed deletion of a direct message to the
// runtime's completions, which must reach the one-to-one manager: without
// it the conversation stayed and its context was never released.
void tst_KorvoOneToOneMgr::confirmedDeleteContextReachesTheManager()
{
    KorvoRuntimeMessagePipeline pipeline(nullptr, 2, false);
    KorvoGroupControlDeleteSecureRoom control(m_kit->fx.session.get(), m_kit->convo);
    control.setHidden(false);
    QPointer<KorvoSendContext> context = new KorvoSendContext(nullptr, 4005, m_kit->convo, control.messageBody,
                                                              QString(), nullptr, {m_kit->alice}, {}, false);
    context->setValue(KorvoMsgSubscriber::ConvoIdKey, m_kit->vGroupID);
    context->apiStatus = 0;
    context->result = 1;
    context->sendState = KorvoSendContext::StateDone;
    pipeline.sendCompletions()->complete(KorvoSendCompletions::Done::DeleteOneToOneConvo, context);
    QVERIFY(!KorvoConvo::convoForVGroupID(m_kit->vGroupID));
    QCOMPARE(m_kit->convo->deleteReason, 5);
    QTRY_VERIFY(!context);
}

void tst_KorvoOneToOneMgr::unreadableControlMessageIsAFailure()
{
    auto message = m_kit->edit(m_kit->alice, EditTestKit::textBody("not control"), 1700000600, 0, 4005);
    LogCapture log;
    QVERIFY(!m_mgr->processInbox(message.get()));
    QVERIFY(log.contains(QStringLiteral("ALLOCATION FAILURE: Failed to create control message, aborting processing.")));
    // Another class is not looked at.
    auto text = m_kit->edit(m_kit->alice, EditTestKit::textBody("hi"), 1700000600, 0, 1000);
    QVERIFY(m_mgr->processInbox(text.get()));
    QVERIFY(!KorvoConvo::convoForVGroupID(m_kit->vGroupID).isNull());
}

void tst_KorvoOneToOneMgr::clearVerifyState()
{
    KorvoConvo *convo = m_kit->convo;
    convo->guiVerificationState = 2;
    QSignalSpy changed(KorvoConvo::convoList(), &KorvoNotifyList::changedItem);
    m_mgr->slotClearVerifyState(m_kit->vGroupID);
    QCOMPARE(convo->guiVerificationState, 0);
    QVERIFY(!changed.isEmpty());
    QVERIFY(std::all_of(changed.cbegin(), changed.cend(),
                        [convo](const QList<QVariant> &args) { return args.at(0).value<KorvoDBObject *>() == convo; }));
    QCOMPARE(m_kit->fx.load(m_kit->vGroupID)->guiVerificationState, 0);

    // A room keeps its state; an unknown id changes nothing.
    auto *room = new KorvoConvo(m_kit->fx.session.get(), QStringLiteral("S") + QString(63, QLatin1Char('b')),
                                QStringLiteral("room"), {m_kit->bob}, 3600, 0, true, false, true);
    room->convoType = KorvoConvo::Room;
    room->guiVerificationState = 2;
    KorvoConvo::convoAdd(room->vGroupID, room, false);
    changed.clear();
    m_mgr->slotClearVerifyState(room->vGroupID);
    m_mgr->slotClearVerifyState(QStringLiteral("no-such"));
    QCOMPARE(room->guiVerificationState, 2);
    QVERIFY(changed.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoOneToOneMgr)
#include "tst_KorvoOneToOneMgr.moc"
