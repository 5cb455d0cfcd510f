#pragma once

#include <QQuickItem>

// The checked state of the QML switch. A plain property on purpose: toggle()
// changes the field from native code, which leaves a QML binding on checked in
// place, so the binding keeps driving the switch afterwards.
class SwitchState : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)

public:
    explicit SwitchState(QQuickItem *parent = nullptr);

    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    // Flips the state and always reports it.
    Q_INVOKABLE void toggle();

signals:
    void checkedChanged();

private:
    bool m_checked = false;
};
