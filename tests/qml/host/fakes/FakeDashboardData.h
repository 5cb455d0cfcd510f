#pragma once

#include <QObject>
#include <QString>

// Stands in for the dashboard data ("korvoDashboardData").
class FakeDashboardData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString myUserId MEMBER myUserId NOTIFY myUserIdChanged)

public:
    using QObject::QObject;
    QString myUserId;

    // The signed-in account opens with one fixed password, "open sesame";
    // passwordChecks counts the calls.
    Q_PROPERTY(int passwordChecks MEMBER passwordChecks)
    int passwordChecks = 0;
    Q_INVOKABLE bool checkPassword(const QString &password)
    {
        ++passwordChecks;
        return password == QLatin1String("open sesame");
    }

signals:
    void myUserIdChanged();
};
