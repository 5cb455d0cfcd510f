#pragma once

#include <QObject>
#include <QString>

// A row of the fake user models.
class FakeUserItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userId MEMBER userId NOTIFY itemChanged)
    Q_PROPERTY(QString displayName MEMBER displayName NOTIFY itemChanged)
    Q_PROPERTY(QString profilePic MEMBER profilePic NOTIFY itemChanged)
    Q_PROPERTY(bool isInactive MEMBER isInactive NOTIFY itemChanged)

public:
    using QObject::QObject;
    QString userId;
    QString displayName;
    QString profilePic;
    bool isInactive = false;

signals:
    void itemChanged();
};
