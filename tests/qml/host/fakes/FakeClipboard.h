#pragma once

#include <QObject>
#include <QString>

// Stands in for the clipboard object ("clipboard"): keeps the last text.
class FakeClipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text NOTIFY textChanged)

public:
    using QObject::QObject;
    QString text;

    Q_INVOKABLE void setText(const QString &value)
    {
        text = value;
        text.replace(QChar(0x2028), QLatin1Char('\n'));
        emit textChanged();
    }

signals:
    void textChanged();
};
