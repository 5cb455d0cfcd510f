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

signals:
    void myUserIdChanged();
};
