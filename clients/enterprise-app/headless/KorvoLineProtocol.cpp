#include "headless/KorvoLineProtocol.h"

#include "database/KorvoDBCaches.h"
#include "database/KorvoConvoList.h"
#include "headless/KorvoHeadlessUI.h"
#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messaging/KorvoMessageFieldRecord.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoClientSdk.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoConvoHistory.h"
#include "runtime/KorvoDirectMessageOpener.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoSettings.h"
#include "telemetry/RecordingMetricsSink.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <termios.h>
#include <unistd.h>

KorvoLineProtocol::KorvoLineProtocol(KorvoClientSdk *sdk, KorvoHeadlessUI *ui, int inputFd, QObject *parent)
    : QObject(parent), m_sdk(sdk), m_ui(ui), m_fd(inputFd)
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KorvoLineProtocol::readInput);
    connect(m_sdk, &KorvoClientSdk::onboardingLoginResult, this, &KorvoLineProtocol::loginResult);
    connect(m_sdk->directMessageOpener(), &KorvoDirectMessageOpener::signalOpenFailed, this,
            &KorvoLineProtocol::openFailed);
    // Conversations leave the list on the thread that deletes them, so the
    // slot runs there and reads the conversation while it still exists.
    connect(KorvoDBCaches::convoList(), &KorvoNotifyList::deletedItem, this, &KorvoLineProtocol::convoListRemoved,
            Qt::DirectConnection);
}

KorvoLineProtocol::~KorvoLineProtocol()
{
    setEcho(true);
    KorvoAppContext::wipeBytes(m_buffer);
}

void KorvoLineProtocol::setEcho(bool on)
{
    if (!isatty(m_fd))
        return;
    termios mode = {};
    if (tcgetattr(m_fd, &mode) != 0)
        return;
    if (on)
        mode.c_lflag |= ECHO;
    else
        mode.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(m_fd, TCSANOW, &mode);
}

void KorvoLineProtocol::readInput()
{
    char chunk[4096];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n <= 0) {
        m_notifier->setEnabled(false);
        m_ui->event({QStringLiteral("input-closed")});
        QTimer::singleShot(0, m_sdk, &KorvoClientSdk::appQuit);
        return;
    }
    m_buffer.append(chunk, int(n));
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        // The buffer may hold a password: overwrite what is consumed.
        std::fill(m_buffer.begin(), m_buffer.begin() + end + 1, '\0');
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
        KorvoAppContext::wipeBytes(line);
    }
}

void KorvoLineProtocol::handleLine(const QByteArray &line)
{
    if (m_awaitingPassword) {
        m_awaitingPassword = false;
        setEcho(true);
        const QString user = m_pendingUser;
        m_pendingUser.clear();
        if (KorvoSettings *settings = KorvoSettings::instance())
            KorvoSettings::setRememberPassword(settings, m_remember);
        m_ui->event({QStringLiteral("signin-started")});
        QString password = QString::fromUtf8(line);
        m_sdk->appLogin(user, password, QString(), QStringLiteral("headless"));
        password.fill(QChar(0));
        return;
    }
    command(QString::fromUtf8(line).trimmed());
}

void KorvoLineProtocol::command(const QString &line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if (verb.isEmpty())
        return;
    if (verb == QLatin1String("signin")) {
        m_pendingUser = rest.section(QLatin1Char(' '), 0, 0);
        const QStringList options = rest.section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        m_remember = options.contains(QLatin1String("remember"));
        m_ui->setWaitForDeviceLink(options.contains(QLatin1String("link")));
        if (m_pendingUser.isEmpty()) {
            m_ui->event({QStringLiteral("error"), QStringLiteral("signin-needs-user")});
            return;
        }
        m_awaitingPassword = true;
        setEcho(false);
        m_ui->event({QStringLiteral("password?")});
    } else if (verb == QLatin1String("open")) {
        open(rest);
    } else if (verb == QLatin1String("send")) {
        send(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
    } else if (verb == QLatin1String("history")) {
        history(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).trimmed());
    } else if (verb == QLatin1String("contact")) {
        contact(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).trimmed());
    } else if (verb == QLatin1String("edit")) {
        edit(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1, 1),
             rest.section(QLatin1Char(' '), 2));
    } else if (verb == QLatin1String("delete-convo")) {
        deleteConvo(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).trimmed());
    } else if (verb == QLatin1String("stored")) {
        listStored(rest);
    } else if (verb == QLatin1String("logout")) {
        m_sdk->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
    } else if (verb == QLatin1String("reset")) {
        // The sign-in screen's "Reset App": the account's data leaves the
        // device, which then signs in as a new one.
        if (KorvoClientSdkPrivate *p = m_sdk->privateImpl())
            p->appResetAccount(true);
    } else if (verb == QLatin1String("metrics") && !KorvoStartValues::isProduction()) {
        listMetrics();
    } else if (verb.startsWith(QLatin1String("device-"))) {
        deviceLink(verb, rest);
    } else if (verb == QLatin1String("quit")) {
        m_sdk->appQuit();
    } else {
        m_ui->event({QStringLiteral("error"), QStringLiteral("unknown-command")});
    }
}

void KorvoLineProtocol::open(const QString &name)
{
    // The contact is found on the contacts road; the conversation is then
    // created (or found) by the one-to-one manager, which reports "opened"
    // or a refusal once the server has answered.
    if (name.isEmpty()) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("open-needs-name")});
        return;
    }
    KorvoCore::KorvoSession *session = m_sdk->session();
    if (!session)
        m_ui->event({QStringLiteral("open-failed"), name, QStringLiteral("not-signed-in")});
    else if (!m_sdk->createDM(session, name, 0, 0))
        m_ui->event({QStringLiteral("open-failed"), name, QStringLiteral("not-found")});
}

void KorvoLineProtocol::openFailed(const QString &name)
{
    m_ui->event({QStringLiteral("open-failed"), name, QStringLiteral("not-found")});
}

void KorvoLineProtocol::send(const QString &convo, const QString &text)
{
    // The tag comes back with the completion ("sent <sub-type> <tag>"), so
    // a driver can match each send with its outcome.
    const QString tag = QStringLiteral("t%1").arg(++m_sendSerial);
    watchSends();
    if (m_sdk->sendText(convo, text, QJsonObject(), tag))
        m_ui->event({QStringLiteral("sending"), convo, tag});
    else
        m_ui->event({QStringLiteral("send-failed"), convo});
}

void KorvoLineProtocol::history(const QString &convo, const QString &countText)
{
    bool ok = true;
    const int count = countText.isEmpty() ? 0 : countText.toInt(&ok);
    if (convo.isEmpty() || !ok || count < 0) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("history-needs-conversation-and-count")});
        return;
    }
    QList<KorvoConvoHistory::Row> rows;
    if (!KorvoConvoHistory::read(convo, count, rows)) {
        m_ui->event({QStringLiteral("history-failed"), convo, QStringLiteral("unknown-conversation")});
        return;
    }
    // Texts are user data: they go to the driver only, Base64 so that any
    // character (spaces, line breaks) arrives exactly.
    for (const KorvoConvoHistory::Row &row : std::as_const(rows)) {
        m_ui->event({QStringLiteral("message"), convo, row.msgId.isEmpty() ? QStringLiteral("-") : row.msgId,
                     row.sender.isEmpty() ? QStringLiteral("-") : row.sender, QString::number(row.state),
                     QString::fromLatin1(row.text.toUtf8().toBase64())});
        if (row.edited)
            m_ui->event({QStringLiteral("edited"), convo, row.msgId.isEmpty() ? QStringLiteral("-") : row.msgId,
                         QString::number(row.editTime)});
    }
    m_ui->event({QStringLiteral("history-end"), QString::number(rows.size())});
}

void KorvoLineProtocol::contact(const QString &userId, const QString &change)
{
    if (userId.isEmpty()) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("contact-needs-user")});
        return;
    }
    const QString action = change.section(QLatin1Char(' '), 0, 0);
    bool known = true;
    if (action == QLatin1String("star") || action == QLatin1String("unstar")) {
        known = KorvoRuntimeContacts::setStarred(userId, action == QLatin1String("star"));
    } else if (action == QLatin1String("name")) {
        known = KorvoRuntimeContacts::setCustomName(userId, change.section(QLatin1Char(' '), 1));
    } else if (!action.isEmpty()) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("contact-unknown-change")});
        return;
    }
    KorvoRuntimeContacts::Marks marks;
    if (!known || !KorvoRuntimeContacts::marks(userId, &marks)) {
        m_ui->event({QStringLiteral("contact-failed"), userId, QStringLiteral("unknown")});
        return;
    }
    // The name is user data: Base64, for the driver only.
    m_ui->event({QStringLiteral("contact"), userId, marks.starred ? QStringLiteral("1") : QStringLiteral("0"),
                 QString::fromLatin1(marks.customName.toUtf8().toBase64())});
}

void KorvoLineProtocol::loginResult(const QJsonObject &result)
{
    if (result.value(QStringLiteral("success")).toBool())
        m_ui->event({QStringLiteral("signin"), QStringLiteral("ok")});
    else
        m_ui->event({QStringLiteral("signin"), QStringLiteral("failed"),
                     result.value(QStringLiteral("errorType")).toString()});
}

void KorvoLineProtocol::listMetrics()
{
    KorvoClientSdkPrivate *p = m_sdk->privateImpl();
    KorvoKeyStorageWiring *wiring = p ? p->keyStorageWiring() : nullptr;
    RecordingMetricsSink *sink = wiring ? wiring->recordingSink() : nullptr;
    if (!sink) {
        m_ui->event({QStringLiteral("metrics-unavailable")});
        return;
    }
    const QList<QPair<int, QByteArray>> entries = sink->entries();
    for (const auto &entry : entries)
        m_ui->event({QStringLiteral("metric"), QString::number(entry.first), QString::fromLatin1(entry.second.toHex())});
    m_ui->event({QStringLiteral("metrics-end"), QString::number(entries.size())});
}

void KorvoLineProtocol::watchSends()
{
    // The edit manager exists once the runtime has started, after this
    // object was made.
    KorvoCore::KorvoEditMgr *manager = KorvoCore::KorvoRuntime::editMgr();
    if (m_watchingSends || !manager)
        return;
    m_watchingSends = true;
    connect(manager, &KorvoCore::KorvoMsgSubscriber::signalOutboxSendComplete, this, &KorvoLineProtocol::noteSent,
            Qt::DirectConnection);
}

void KorvoLineProtocol::noteSent(KorvoCore::KorvoOutbox *outbox, KorvoCore::KorvoSendContext::SendMsgSubType,
                                 bool isSuccess, const QString &, const QString &userDataTag)
{
    // The record is only certain to exist during the emission.
    if (!outbox || !isSuccess || userDataTag.isEmpty())
        return;
    const QString msgId = outbox->msgId();
    QMetaObject::invokeMethod(
        this, [this, userDataTag, msgId] { m_sentIds.insert(userDataTag, msgId); }, Qt::QueuedConnection);
}

void KorvoLineProtocol::edit(const QString &convo, const QString &target, const QString &text)
{
    if (convo.isEmpty() || target.isEmpty() || text.trimmed().isEmpty()) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("edit-needs-conversation-message-and-text")});
        return;
    }
    if (text.size() >= KorvoClientSdk::MaxMessageLength) {
        m_ui->event({QStringLiteral("edit-failed"), convo, QStringLiteral("too-long")});
        return;
    }
    KorvoCore::KorvoEditMgr *manager = KorvoCore::KorvoRuntime::editMgr();
    if (!manager || !KorvoCore::KorvoConvo::convoForVGroupID(convo)) {
        m_ui->event({QStringLiteral("edit-failed"), convo, QStringLiteral("unknown-conversation")});
        return;
    }
    watchSends();
    // A tag of this run names the message its send produced; anything else
    // is taken as a message id.
    const QString msgId = m_sentIds.value(target, target);
    KorvoCore::KorvoMessageFieldRecord record;
    record.setEditedMessageId(msgId);
    const QString tag = QStringLiteral("t%1").arg(++m_sendSerial);
    manager->textMessageStart(convo, text, record, tag);
    m_ui->event({QStringLiteral("editing"), convo, tag});
}

void KorvoLineProtocol::deleteConvo(const QString &convoId, const QString &option)
{
    if (convoId.isEmpty()) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("delete-convo-needs-conversation")});
        return;
    }
    const bool toPeer = option == QLatin1String("to-peer") && !KorvoStartValues::isProduction();
    if (!option.isEmpty() && !toPeer) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("unknown-option")});
        return;
    }
    KorvoCore::KorvoOneToOneMgr *manager = KorvoCore::KorvoRuntime::oneToOneMgr();
    const QPointer<KorvoCore::KorvoConvo> convo = KorvoCore::KorvoConvo::convoForVGroupID(convoId);
    if (!manager || !convo) {
        m_ui->event({QStringLiteral("delete-failed"), convoId, QStringLiteral("unknown-conversation")});
        return;
    }
    if (convo->convoType != KorvoCore::KorvoConvo::OneToOne) {
        m_ui->event({QStringLiteral("delete-failed"), convoId, QStringLiteral("not-direct-message")});
        return;
    }
    if (toPeer) {
        // The deletion as a conversation message, to every member.
        KorvoCore::KorvoGroupControlDeleteSecureRoom control(KorvoCore::KorvoUserValidationBase::userSession(),
                                                            convo.data());
        manager->sendControlMessage(&control, convo.data());
        m_ui->event({QStringLiteral("deleting"), convoId, QStringLiteral("to-peer")});
        return;
    }
    if (!manager->deleteConvoStart(convoId)) {
        m_ui->event({QStringLiteral("delete-failed"), convoId, QStringLiteral("refused")});
        return;
    }
    m_ui->event({QStringLiteral("deleting"), convoId});
}

void KorvoLineProtocol::convoListRemoved(KorvoDBObject *item)
{
    auto *convo = qobject_cast<KorvoCore::KorvoConvo *>(item);
    if (!convo)
        return;
    const QStringList words{QStringLiteral("convo-removed"), convo->vGroupID, QString::number(convo->deleteReason)};
    QMetaObject::invokeMethod(this, [this, words] { m_ui->event(words); }, Qt::QueuedConnection);
}

void KorvoLineProtocol::listStored(const QString &convo)
{
    QMap<int, int> counts;
    if (convo.isEmpty() || convo.contains(QLatin1Char(' '))) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("stored-needs-conversation")});
        return;
    }
    if (!KorvoConvoHistory::storedTypes(convo, counts)) {
        m_ui->event({QStringLiteral("stored-failed"), convo, QStringLiteral("unknown-conversation")});
        return;
    }
    QStringList words{QStringLiteral("stored"), convo};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        words << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    m_ui->event(words);
}

void KorvoLineProtocol::deviceLink(const QString &verb, const QString &rest)
{
    KorvoClientSdkPrivate *p = m_sdk->privateImpl();
    KorvoDeviceSyncFlow *flow = p ? p->deviceSyncFlow() : nullptr;
    if (!flow) {
        m_ui->event({QStringLiteral("error"), QStringLiteral("no-device-sync")});
        return;
    }
    const QString key = rest.section(QLatin1Char(' '), 0, 0);
    const bool backup = rest.section(QLatin1Char(' '), 1, 1) == QLatin1String("backup");
    if (verb == QLatin1String("device-scan") && !key.isEmpty()) {
        flow->slotPushDeviceQRScan(key, backup);
    } else if (verb == QLatin1String("device-verify") && !key.isEmpty()) {
        flow->slotPushDeviceVerify(key, backup);
    } else if (verb == QLatin1String("device-confirm")) {
        m_ui->confirmDeviceCode(key);
    } else if (verb == QLatin1String("device-abort")) {
        emit flow->signalDeviceSyncAbort(false);
    } else if (verb == QLatin1String("device-exit")) {
        emit flow->signalDeviceSyncExit();
    } else {
        m_ui->event({QStringLiteral("error"), QStringLiteral("unknown-command")});
    }
}
