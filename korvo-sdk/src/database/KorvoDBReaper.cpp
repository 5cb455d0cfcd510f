#include "database/KorvoDBReaper.h"

#include "database/KorvoDBObject.h"

#include <QDateTime>
#include <QtDebug>

KorvoDBReaper::KorvoDBReaper() = default;

KorvoDBReaper &KorvoDBReaper::instance()
{
    // Never destroyed: objects retired less than delaySeconds before the
    // process ends stay held until then, instead of being dropped by a static
    // destructor that runs after the event loops that would delete them.
    static auto *reaper = new KorvoDBReaper();
    return *reaper;
}

qint64 KorvoDBReaper::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void KorvoDBReaper::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

int KorvoDBReaper::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_retired.size());
}

void KorvoDBReaper::retire(KorvoDBObject *object)
{
    if (!object)
        return;
    std::lock_guard lock(m_mutex);
    if (object->reapTime != 0)
        return;
    const qint64 current = now();
    object->deleted = true;
    object->reapTime = current + delaySeconds;
    int reaped = 0;
    if (current > m_nextSweep) {
        reaped = sweep(current);
        m_nextSweep = current + delaySeconds;
    }
    m_retired.append(QPointer<KorvoDBObject>(object));
    if (reaped > 0)
        qDebug().noquote().nospace() << "Reaper: " << reaped << " DB Objects reaped.";
}

// Deletes the objects whose time has passed and forgets entries whose object
// was destroyed some other way, so the list does not grow without bound.
int KorvoDBReaper::sweep(qint64 current)
{
    int reaped = 0;
    for (qsizetype i = m_retired.size() - 1; i >= 0; --i) {
        KorvoDBObject *object = m_retired.at(i).data();
        if (!object) {
            m_retired.removeAt(i);
            continue;
        }
        if (object->reapTime < current) {
            m_retired.removeAt(i);
            object->deleteLater();
            ++reaped;
        }
    }
    return reaped;
}
