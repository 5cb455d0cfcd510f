#pragma once

#include <QObject>

// Holds the database service's slot until that service exists: it receives
// the application clock's conversation cleaner and, having no database
// service behind it, cleans nothing; and it remembers that the database
// layer found the database damaged, which the periodic work reads.
class KorvoDatabaseServiceStandIn : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 lastCleanerTime() const { return m_lastCleanerTime; }
    bool dbCorruptionDetected() const { return m_corruption; }

public slots:
    void runConvoCleaner(qint64 currentTime) { m_lastCleanerTime = currentTime; }
    void corruptionDetected() { m_corruption = true; }

private:
    qint64 m_lastCleanerTime = -1;
    bool m_corruption = false;
};
