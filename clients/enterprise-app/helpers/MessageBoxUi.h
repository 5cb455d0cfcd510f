#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The application's message box, as the helpers need it. Handed in by
// whoever wires the application; with none, nothing is shown.
class MessageBoxUi
{
public:
    virtual ~MessageBoxUi() = default;

    // An empty button list shows the box's default button; no callback.
    virtual void showMessageBox(const QString &text, const QString &title, const QStringList &buttons,
                                bool forced, const QJsonObject &json) = 0;
};
