#include "keystorage/KorvoKeychainErrorCounter.h"

#include "keystorage/KeychainErrorCountStore.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>

namespace {

const QString daysKey = QStringLiteral("keychainErrorCounter/days");
const QString firstObservedKey = QStringLiteral("keychainErrorCounter/firstObservedUtcDate");
const QString lastEmittedKey = QStringLiteral("keychainErrorCounter/lastEmittedUtcDate");

QDate currentUtcDate()
{
    return QDateTime::currentDateTimeUtc().date();
}

} // namespace

KorvoKeychainErrorCounter::KorvoKeychainErrorCounter(KeychainErrorCountStore *store,
                                                     std::function<QDate()> todayUtc, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_todayUtc(todayUtc ? std::move(todayUtc) : std::function<QDate()>(currentUtcDate))
{
    QMutexLocker locker(&m_lock);
    if (readText(firstObservedKey).isEmpty())
        writeText(firstObservedKey, today());
    const QString lastEmitted = readText(lastEmittedKey);
    qInfo() << "[KeyStorage] KorvoKeychainErrorCounter: initialized"
            << "(firstObservedUtcDate:" << readText(firstObservedKey)
            << ", lastEmittedUtcDate:" << (lastEmitted.isEmpty() ? QStringLiteral("<never>") : lastEmitted)
            << ")";
}

QString KorvoKeychainErrorCounter::today() const
{
    return m_todayUtc().toString(Qt::ISODate);
}

QString KorvoKeychainErrorCounter::readText(const QString &key) const
{
    return m_store ? m_store->text(key) : QString();
}

void KorvoKeychainErrorCounter::writeText(const QString &key, const QString &value)
{
    if (m_store)
        m_store->setText(key, value);
}

KorvoKeychainErrorCounter::DayCounts KorvoKeychainErrorCounter::loadDays() const
{
    DayCounts days;
    const QString text = readText(daysKey);
    if (text.isEmpty())
        return days;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "[KeyStorage] KorvoKeychainErrorCounter: malformed" << daysKey
                   << "in settings, resetting. Parse error:" << parseError.errorString();
        return days;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const int count = it.value().toInt(-1);
        if (count > 0)
            days.insert(it.key(), count);
    }
    return days;
}

void KorvoKeychainErrorCounter::saveDays(const DayCounts &days)
{
    QJsonObject object;
    for (auto it = days.begin(); it != days.end(); ++it)
        object.insert(it.key(), it.value());
    writeText(daysKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void KorvoKeychainErrorCounter::pruneToWindow(DayCounts &days, const QString &today)
{
    const QDate todayDate = QDate::fromString(today, Qt::ISODate);
    if (!todayDate.isValid())
        return;
    const QString cutOff = todayDate.addDays(-(WindowDays - 1)).toString(Qt::ISODate);
    for (auto it = days.begin(); it != days.end();) {
        if (it.key() < cutOff || it.key() > today)
            it = days.erase(it);
        else
            ++it;
    }
}

void KorvoKeychainErrorCounter::recordError()
{
    QMutexLocker locker(&m_lock);
    const QString day = today();
    DayCounts days = loadDays();
    pruneToWindow(days, day);
    days[day] = days.value(day, 0) + 1;
    saveDays(days);
}

int KorvoKeychainErrorCounter::errorCountInWindow()
{
    QMutexLocker locker(&m_lock);
    DayCounts days = loadDays();
    pruneToWindow(days, today());
    int sum = 0;
    for (int count : std::as_const(days))
        sum += count;
    return sum;
}

int KorvoKeychainErrorCounter::errorCountBucket(int count)
{
    if (count <= 0)
        return 1;
    if (count <= 2)
        return 2;
    if (count <= 9)
        return 3;
    return 4;
}

int KorvoKeychainErrorCounter::daysTracked()
{
    QMutexLocker locker(&m_lock);
    const QDate todayDate = m_todayUtc();
    const QDate first = QDate::fromString(readText(firstObservedKey), Qt::ISODate);
    if (!todayDate.isValid() || !first.isValid())
        return 1;
    const qint64 days = first.daysTo(todayDate) + 1;
    return int(qBound(qint64(1), days, qint64(WindowDays)));
}

bool KorvoKeychainErrorCounter::isHeartbeatDue()
{
    QMutexLocker locker(&m_lock);
    return readText(lastEmittedKey) != today();
}

void KorvoKeychainErrorCounter::markHeartbeatEmitted()
{
    QMutexLocker locker(&m_lock);
    writeText(lastEmittedKey, today());
}

bool KorvoKeychainErrorCounter::offerHeartbeat(bool keychainDegradedNow)
{
    if (!isHeartbeatDue())
        return false;
    KeyStorageDeviceHealthReport report;
    report.errorCountLast14Days = errorCountInWindow();
    report.errorCountBucket = errorCountBucket(report.errorCountLast14Days);
    report.daysTracked = daysTracked();
    report.isKeychainDegradedNow = keychainDegradedNow;
    emit deviceHealthHeartbeat(report);
    return !isHeartbeatDue();
}
