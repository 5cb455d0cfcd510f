#include "ButtonBase.h"

#include "StyleHelper.h"

#include <QCursor>
#include <QMouseEvent>

ButtonBase::ButtonBase(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::AllButtons);
    setEnabled(true);
    setKeepMouseGrab(true);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
}

void ButtonBase::setStyleHelper(StyleHelper *styleHelper)
{
    m_styleHelper = styleHelper;
    emit styleHelperChanged();
}

ButtonBase::ButtonState ButtonBase::restingState() const
{
    if (m_focused)
        return InFocus;
    return m_hovered ? Hovering : Normal;
}

void ButtonBase::changeState(ButtonState state)
{
    m_buttonState = state;
    emit buttonStateChanged();
}

void ButtonBase::setButtonState(ButtonState buttonState)
{
    if (buttonState == Normal || buttonState == Hovering)
        buttonState = restingState();
    changeState(buttonState);
}

// Key presses, mouse moves, double clicks, touches and hover moves stop here.
void ButtonBase::keyPressEvent(QKeyEvent *) {}
void ButtonBase::keyReleaseEvent(QKeyEvent *) {}
void ButtonBase::mouseMoveEvent(QMouseEvent *) {}
void ButtonBase::mouseDoubleClickEvent(QMouseEvent *) {}
void ButtonBase::touchEvent(QTouchEvent *) {}
void ButtonBase::hoverMoveEvent(QHoverEvent *) {}

void ButtonBase::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    m_focused = true;
    changeState(InFocus);
}

void ButtonBase::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    m_focused = false;
    changeState(m_hovered ? Hovering : Normal);
}

void ButtonBase::hoverEnterEvent(QHoverEvent *)
{
    m_hovered = true;
    setCursor(QCursor(Qt::PointingHandCursor));
    changeState(m_focused ? InFocus : Hovering);
}

void ButtonBase::hoverLeaveEvent(QHoverEvent *)
{
    m_hovered = false;
    setCursor(QCursor(Qt::ArrowCursor));
    changeState(m_focused ? InFocus : Normal);
}

void ButtonBase::mousePressEvent(QMouseEvent *event)
{
    // Only the left button presses the button; a click needs its release
    // inside, so a press can still be dragged away.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_leftPressed = true;
    changeState(Pressed);
}

void ButtonBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const bool click = m_leftPressed && contains(event->position());
    m_leftPressed = false;
    changeState(restingState());
    if (click)
        emit clicked();
    emit mouseReleased();
}
