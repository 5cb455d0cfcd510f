#pragma once

#include <QObject>
#include <QStringList>

// Stands in for the analytics front end ("analyticsManager"): keeps the
// names of the events added.
class FakeAnalyticsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList events MEMBER events NOTIFY eventAdded)

public:
    using QObject::QObject;
    QStringList events;

    Q_INVOKABLE void addEvent(const QString &name)
    {
        events << name;
        emit eventAdded(name);
    }

signals:
    void eventAdded(const QString &name);
};
