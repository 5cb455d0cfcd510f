#pragma once

#include "StyleHelper.h"

#include <QPointer>
#include <QQuickItem>

// A Qt Quick item that turns focus, hover and mouse events into a button
// state and click signals; the base of the native buttons.
class ButtonBase : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(StyleHelper *styleHelper READ styleHelper WRITE setStyleHelper NOTIFY styleHelperChanged)
    Q_PROPERTY(ButtonState buttonState READ buttonState WRITE setButtonState NOTIFY buttonStateChanged)

public:
    enum ButtonState { INVALID = -1, Normal = 0, InFocus = 1, Pressed = 2, Hovering = 3 };
    Q_ENUM(ButtonState)

    explicit ButtonBase(QQuickItem *parent = nullptr);

    StyleHelper *styleHelper() const { return m_styleHelper.data(); }
    ButtonState buttonState() const { return m_buttonState; }

public slots:
    void setStyleHelper(StyleHelper *styleHelper);
    void setButtonState(ButtonState buttonState);

signals:
    void clicked();
    void mouseReleased();
    void styleHelperChanged();
    void buttonStateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void touchEvent(QTouchEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    // What focus and hover alone give.
    ButtonState restingState() const;
    void changeState(ButtonState state);

    bool m_focused = false;
    bool m_hovered = false;
    // A left press inside that a release inside turns into a click.
    bool m_leftPressed = false;
    ButtonState m_buttonState = Normal;
    QPointer<StyleHelper> m_styleHelper;
};
