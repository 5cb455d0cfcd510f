#pragma once

#include <QObject>

// Holds the database service's slot until that service exists: it receives
// the application clock's conversation cleaner and, having no database
// service behind it, cleans nothing.
class KorvoDatabaseServiceStandIn : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 lastCleanerTime() const { return m_lastCleanerTime; }

public slots:
    void runConvoCleaner(qint64 currentTime) { m_lastCleanerTime = currentTime; }

private:
    qint64 m_lastCleanerTime = -1;
};
