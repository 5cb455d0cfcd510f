#include "messageservice/KorvoMessageResendMgr.h"

#include "messageservice/KorvoResendHost.h"
#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace KorvoCore {

namespace {

constexpr int kScheduledInterval = 500;
constexpr int kIdleInterval = 3000;
constexpr int kStartupInterval = 1000;

// "MESSAGE RESEND MANAGER (tag)" padded to one width, then ": ".
QString prefix(const char *tag)
{
    const QString head = QStringLiteral("MESSAGE RESEND MANAGER (") + QLatin1String(tag) + QLatin1Char(')');
    return head.leftJustified(36, QLatin1Char(' ')) + QStringLiteral(": ");
}

quint64 messageTime(const KorvoMessage *message)
{
    return quint64(qMax(message->timestamp, 0)) * 1000000ULL + quint64(qMax(message->usec, 0));
}

QString shortId(const KorvoMessage *message)
{
    return message->tMsgID.left(32);
}

QString detailBlock(const KorvoMessage *message)
{
    return QStringLiteral("{ MsgTs : ") + QString::number(message->timestamp) + QLatin1Char('.')
           + QString::number(message->usec) + QStringLiteral(", MsgOrigTs : ")
           + QString::number(message->origSendTimestamp) + QStringLiteral(", MsgId : ") + message->msgID
           + QStringLiteral(", MsgTmpId : ") + message->tMsgID + QStringLiteral(" }");
}

void setStatus(KorvoMessage *message, int state)
{
    if (message->state != state) {
        message->state = state;
        message->dirty = true;
    }
}

KorvoConvo *convoOf(const KorvoMessage *message)
{
    return qobject_cast<KorvoConvo *>(message->convo.data());
}

} // namespace

KorvoMessageResendMgr::KorvoMessageResendMgr(KorvoResendHost *host)
    : m_host(host)
{
}

KorvoMessageResendMgr::~KorvoMessageResendMgr() = default;

void KorvoMessageResendMgr::setHost(KorvoResendHost *host)
{
    QWriteLocker locker(&m_lock);
    m_host = host;
}

bool KorvoMessageResendMgr::autoResendEnabled() const
{
    return m_host && m_host->autoResendEnabled();
}

QString KorvoMessageResendMgr::formatTime(quint64 microseconds)
{
    return QString::asprintf("%lld.%06lld", static_cast<long long>(microseconds / 1000000ULL),
                             static_cast<long long>(microseconds % 1000000ULL));
}

quint64 KorvoMessageResendMgr::resendKeyTime(const KorvoMessage *message)
{
    return message->origSendTimestamp != 0 ? message->origSendTimestamp : messageTime(message);
}

bool KorvoMessageResendMgr::isResendableType(const KorvoMessage *message)
{
    return message && (message->type == 1000 || message->type == 6000);
}

QMap<KorvoMessageResendMgr::Key, KorvoMessage *>::iterator
KorvoMessageResendMgr::findEntry(const KorvoMessage *message, quint64 time)
{
    auto it = m_schedule.lowerBound({time, 0});
    for (; it != m_schedule.end() && it.key().first == time; ++it) {
        if (it.value() == message)
            return it;
    }
    return m_schedule.end();
}

QMap<KorvoMessageResendMgr::Key, KorvoMessage *>::const_iterator
KorvoMessageResendMgr::findEntry(const KorvoMessage *message, quint64 time) const
{
    auto it = m_schedule.lowerBound({time, 0});
    for (; it != m_schedule.cend() && it.key().first == time; ++it) {
        if (it.value() == message)
            return it;
    }
    return m_schedule.cend();
}

bool KorvoMessageResendMgr::insertEntry(KorvoMessage *message, quint64 time)
{
    if (findEntry(message, time) != m_schedule.end())
        return false;
    m_schedule.insert({time, ++m_sequence}, message);
    return true;
}

void KorvoMessageResendMgr::setInProgress(KorvoMessage *message, bool value)
{
    if (value)
        m_inProgress.insert(message);
    else
        m_inProgress.remove(message);
}

bool KorvoMessageResendMgr::isInProgress(KorvoMessage *message) const
{
    QReadLocker locker(&m_lock);
    return m_inProgress.contains(message);
}

void KorvoMessageResendMgr::markFailed(KorvoMessage *message)
{
    setStatus(message, KorvoMessage::SentError);
    ++message->retryCount;
    message->dirty = true;
}

void KorvoMessageResendMgr::markWaiting(KorvoMessage *message)
{
    setStatus(message, KorvoMessage::Resend);
    message->retryCount = 0;
    message->clearUploadErrors(true);
    message->dirty = true;
}

void KorvoMessageResendMgr::schedule(KorvoMessage *message, int code)
{
    if (!message)
        return;
    QWriteLocker locker(&m_lock);
    message->isNetworkError = true;
    if (!autoResendEnabled()) {
        markFailed(message);
        return;
    }
    if (message->isInbox() || message->isSyncedOutbox || !isResendableType(message))
        return;
    const quint64 time = messageTime(message);
    if (findEntry(message, time) != m_schedule.end()) {
        qWarning().noquote() << prefix("scheduled") + QStringLiteral("Duplicate key = ") + formatTime(time)
                                    + QStringLiteral(", could not insert message for scheduling, ")
                                    + detailBlock(message);
        return;
    }
    qDebug().noquote() << prefix("scheduled") + QStringLiteral("{ msgId : ") + shortId(message)
                              + QStringLiteral(", ts : ") + formatTime(time) + QStringLiteral(" }, ")
                              + KorvoAPICodeStrings::messageForCode(code) + QLatin1Char('(') + QString::number(code)
                              + QLatin1Char(')');
    markWaiting(message);
    insertEntry(message, time);
    updateConvoCount(message, 0);
    emit watchdogIntervalRequested(kScheduledInterval);
}

void KorvoMessageResendMgr::reschedule(KorvoMessage *message, int code)
{
    if (!message)
        return;
    QWriteLocker locker(&m_lock);
    message->isNetworkError = true;
    if (!autoResendEnabled()) {
        markFailed(message);
        return;
    }
    qDebug().noquote() << prefix("rescheduled") + QStringLiteral("{ msgId : ") + shortId(message)
                              + QStringLiteral(", ts : ") + formatTime(messageTime(message)) + QStringLiteral(" }, ")
                              + KorvoAPICodeStrings::messageForCode(code) + QLatin1Char('(') + QString::number(code)
                              + QLatin1Char(')');
    setInProgress(message, false);
    markWaiting(message);
}

void KorvoMessageResendMgr::completed(KorvoMessage *message)
{
    if (!message)
        return;
    QWriteLocker locker(&m_lock);
    setStatus(message, KorvoMessage::Sent);
    message->retryCount = 0;
    message->clearUploadErrors(true);
    if (!autoResendEnabled()) {
        message->isNetworkError = false;
        return;
    }
    if (m_schedule.isEmpty() || !message->isNetworkError)
        return;
    const quint64 time = resendKeyTime(message);
    auto it = findEntry(message, time);
    if (it == m_schedule.end()) {
        qWarning().noquote() << prefix("completed") + QStringLiteral("Scheduled resend not found (")
                                    + formatTime(time) + QStringLiteral("), ") + detailBlock(message);
        return;
    }
    setInProgress(message, false);
    m_schedule.erase(it);
    updateConvoCount(message, 1);
    qDebug().noquote() << prefix("completed") + QStringLiteral("{ msgId : ") + shortId(message)
                              + QStringLiteral(", ts : ") + formatTime(time) + QStringLiteral(" }");
    message->isNetworkError = false;
    if (m_host)
        m_host->rekeyMessage(message);
    emit watchdogIntervalRequested(m_schedule.isEmpty() ? kIdleInterval : kScheduledInterval);
}

bool KorvoMessageResendMgr::unschedule(KorvoMessage *message, bool notify)
{
    if (!message)
        return false;
    QWriteLocker locker(&m_lock);
    if (!autoResendEnabled())
        return false;
    auto it = findEntry(message, resendKeyTime(message));
    if (it == m_schedule.end())
        return false;
    setInProgress(message, false);
    m_schedule.erase(it);
    updateConvoCount(message, 1);
    if (notify)
        message->notifyChanged();
    return true;
}

void KorvoMessageResendMgr::resendRefused(KorvoMessage *message)
{
    if (unschedule(message, true))
        qDebug().noquote() << prefix("refused") + QStringLiteral("{ msgId : ") + shortId(message)
                                  + QStringLiteral(" } left the schedule.");
}

void KorvoMessageResendMgr::updateConvoCount(KorvoMessage *message, int operation)
{
    KorvoConvo *convo = message ? convoOf(message) : nullptr;
    if (!convo)
        return;
    QWriteLocker locker(&m_lock);
    if (operation == 0) {
        m_convos[convo] += 1;
        if (!convo->resendInProgress())
            convo->setResendInProgress(true);
        return;
    }
    auto it = m_convos.find(convo);
    if (it != m_convos.end() && !m_schedule.isEmpty()) {
        if (--it.value() > 0)
            return;
    }
    m_convos.remove(convo);
    convo->setResendInProgress(false);
}

void KorvoMessageResendMgr::removeConvo(KorvoConvo *convo)
{
    QWriteLocker locker(&m_lock);
    if (!convo || !m_convos.contains(convo))
        return;
    for (auto it = m_schedule.begin(); it != m_schedule.end();) {
        if (it.value()->vGroupID == convo->vGroupID) {
            m_inProgress.remove(it.value());
            it = m_schedule.erase(it);
        } else {
            ++it;
        }
    }
    m_convos.remove(convo);
}

bool KorvoMessageResendMgr::isScheduled(KorvoMessage *message) const
{
    QReadLocker locker(&m_lock);
    return message && autoResendEnabled() && findEntry(message, resendKeyTime(message)) != m_schedule.cend();
}

bool KorvoMessageResendMgr::isEmpty() const
{
    QReadLocker locker(&m_lock);
    return m_schedule.isEmpty();
}

int KorvoMessageResendMgr::scheduledCount() const
{
    QReadLocker locker(&m_lock);
    return int(m_schedule.size());
}

void KorvoMessageResendMgr::releaseHead()
{
    QWriteLocker locker(&m_lock);
    if (!m_schedule.isEmpty())
        setInProgress(m_schedule.first(), false);
}

void KorvoMessageResendMgr::clearAll(bool notify)
{
    QWriteLocker locker(&m_lock);
    if (notify) {
        for (auto it = m_convos.begin(); it != m_convos.end(); ++it)
            it.key()->setResendInProgress(false);
        m_convos.clear();
        for (KorvoMessage *message : std::as_const(m_schedule))
            message->notifyChanged();
    }
    m_convos.clear();
    m_schedule.clear();
    m_inProgress.clear();
}

void KorvoMessageResendMgr::onWatchdog()
{
    KorvoMessage *head = nullptr;
    {
        QWriteLocker locker(&m_lock);
        if (!autoResendEnabled() || m_schedule.isEmpty() || !m_host->isClientOnline())
            return;
        head = m_schedule.first();
        // One resend at a time: the next waits for this one's outcome.
        if (m_inProgress.contains(head))
            return;
        setInProgress(head, true);
    }
    qDebug().noquote() << prefix("resend") + QStringLiteral("{ msgId : ") + shortId(head)
                              + QStringLiteral(", ts : ") + formatTime(messageTime(head)) + QStringLiteral(" }");
    m_host->resendMessage(head);
}

QList<QPair<QString, QString>> KorvoMessageResendMgr::storedFailedRows(qint64 bound, bool olderThan)
{
    const QString statement = olderThan
                                  ? QStringLiteral("SELECT tMsgID, vgroupId FROM Korvo_Message WHERE timestamp < ? AND "
                                                   "isNetworkError = 1 AND class = 2 ORDER BY timestamp DESC, usec DESC")
                                  : QStringLiteral("SELECT tMsgID, vgroupId FROM Korvo_Message WHERE timestamp >= ? AND "
                                                   "isNetworkError = 1 AND class = 2 ORDER BY timestamp DESC, usec DESC");
    QList<QPair<QString, QString>> rows;
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(statement);
    query.addBindValue(bound);
    if (!query.exec()) {
        qWarning().noquote() << prefix("startup") + QStringLiteral("query failed: ") + query.lastError().text();
        return rows;
    }
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString()});
    return rows;
}

void KorvoMessageResendMgr::ageOut(qint64 bound)
{
    const QList<int> hidden = KorvoConvo::hiddenMessageTypes();
    int aged = 0;
    for (const auto &row : m_host->failedRows(bound, true)) {
        KorvoConvo *convo = m_host->convoFor(row.second);
        KorvoMessage *message = convo ? m_host->messageFor(convo, row.first) : nullptr;
        if (!message || hidden.contains(message->type))
            continue;
        ++aged;
        if (message->lastSendAttemptTimestamp > 0) {
            m_host->queueSendCompletedMetric(message);
            message->lastSendAttemptTimestamp = 0;
            message->dirty = true;
            message->save();
        }
    }
    if (aged != 0)
        qDebug().noquote() << prefix("startup") + QStringLiteral("") + QString::number(aged)
                                  + QStringLiteral(" messages aged-out from auto-resend.");
}

int KorvoMessageResendMgr::scheduleStored(qint64 bound, bool notify)
{
    int scheduled = 0;
    for (const auto &row : m_host->failedRows(bound, false)) {
        KorvoConvo *convo = m_host->convoFor(row.second);
        KorvoMessage *message = convo ? m_host->messageFor(convo, row.first) : nullptr;
        if (!message)
            continue;
        if (!isResendableType(message)) {
            qWarning().noquote() << prefix("startup")
                                        + QStringLiteral("ignoring unsupported message type for re-send, msgType = ")
                                        + KorvoMessage::msgTypeToString(message->type);
            continue;
        }
        const quint64 time = messageTime(message);
        if (!insertEntry(message, time)) {
            qWarning().noquote() << prefix("startup") + QStringLiteral("Duplicate key = ") + QString::number(time)
                                        + QStringLiteral(", could not insert message for scheduling.");
            continue;
        }
        if (notify)
            message->notifyChanged();
        updateConvoCount(message, 0);
        ++scheduled;
    }
    return scheduled;
}

void KorvoMessageResendMgr::startup(bool notify)
{
    QWriteLocker locker(&m_lock);
    clearAll(false);
    if (!autoResendEnabled())
        return;
    const int period = m_host->resendPeriodMinutes();
    const qint64 bound = m_host->appClockSeconds() - qint64(period) * 60 - 1;
    ageOut(bound);
    const int scheduled = scheduleStored(bound, notify);
    if (scheduled > 0) {
        qDebug().noquote() << prefix("startup") + QStringLiteral("") + QString::number(scheduled)
                                  + QStringLiteral(" messages scheduled successfully.");
        setInProgress(m_schedule.first(), false);
        emit watchdogIntervalRequested(kStartupInterval);
    } else {
        qDebug().noquote() << prefix("startup") + QStringLiteral("No messages for scheduling.");
    }
    qDebug().noquote() << prefix("startup") + QStringLiteral("Maximum message auto-resend age = ")
                              + QString::number(period) + QStringLiteral(" minutes.");
}

void KorvoMessageResendMgr::shutdown(bool notify)
{
    clearAll(notify);
    emit watchdogIntervalRequested(0);
    qDebug().noquote() << QStringLiteral("MESSAGE RESEND MANAGER (shutdown)  : Shutdown.");
}

void KorvoMessageResendMgr::resendManagerControl(bool start)
{
    if (start)
        startup(true);
    else
        shutdown(true);
}

QString KorvoMessageResendMgr::statusReport() const
{
    QReadLocker locker(&m_lock);
    QString report = QStringLiteral("VgroupID\t\t\t\t\tResends\t In-Progress\n\n");
    for (auto it = m_convos.cbegin(); it != m_convos.cend(); ++it) {
        report += it.key()->vGroupID + QStringLiteral(" : ") + QString::number(it.value()) + QStringLiteral("\t:")
                  + (it.key()->resendInProgress() ? QStringLiteral("true") : QStringLiteral("false"))
                  + QLatin1Char('\n');
    }
    report += QStringLiteral("\n\n\nTimestamp\t\tMsgTempID\t\t\tVgroupID\n\n");
    for (auto it = m_schedule.cbegin(); it != m_schedule.cend(); ++it) {
        report += formatTime(it.key().first) + QStringLiteral(" : ") + shortId(it.value()) + QStringLiteral(" : ")
                  + it.value()->vGroupID
                  + (m_inProgress.contains(it.value()) ? QStringLiteral(" (in-progress)\n") : QStringLiteral("\n"));
    }
    return report;
}

} // namespace KorvoCore
