#include "TransientItem.h"

#include <QMouseEvent>
#include <QQuickWindow>

TransientItem::TransientItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &QQuickItem::visibleChanged, this, &TransientItem::onVisibleChanged);
    // A popup shown before it belongs to a window must start filtering once
    // it gets one, or it would never close on an outside press.
    connect(this, &QQuickItem::windowChanged, this, &TransientItem::onWindowChanged);
}

TransientItem::~TransientItem()
{
    // The base destructor still emits visibleChanged and windowChanged while
    // it takes the item out of its window; by then this part of the object is
    // gone, so its slots must not run.
    disconnect(this, nullptr, this, nullptr);
    if (m_filtered)
        m_filtered->removeEventFilter(this);
}

void TransientItem::setController(QQuickItem *controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged(controller);
}

void TransientItem::setForceOpen(bool forceOpen)
{
    if (forceOpen == m_forceOpen)
        return;
    m_forceOpen = forceOpen;
    emit forceOpenChanged();
}

void TransientItem::setHoverEvents(bool hoverEvents)
{
    if (hoverEvents == m_hoverEvents)
        return;
    m_hoverEvents = hoverEvents;
    emit hoverEventsChanged();
}

void TransientItem::onVisibleChanged()
{
    followWindow();
}

void TransientItem::onWindowChanged(QQuickWindow *)
{
    followWindow();
}

// Filters exactly the window it belongs to while visible, and nothing else.
void TransientItem::followWindow()
{
    QQuickWindow *wanted = isVisible() ? window() : nullptr;
    if (wanted == m_filtered)
        return;
    if (m_filtered)
        m_filtered->removeEventFilter(this);
    m_filtered = wanted;
    if (wanted)
        wanted->installEventFilter(this);
}

bool TransientItem::inside(const QQuickItem *item, const QPointF &windowPos) const
{
    return item->contains(item->mapFromScene(windowPos));
}

void TransientItem::closeOnOutsidePress(const QPointF &windowPos)
{
    if (inside(this, windowPos))
        return;
    if (m_controller && inside(m_controller, windowPos))
        return;
    setVisible(false);
}

void TransientItem::trackHover(QEvent *event)
{
    bool over = false;
    if (event->type() == QEvent::MouseMove) {
        const QPointF pos = static_cast<QMouseEvent *>(event)->scenePosition();
        over = inside(this, pos) && inside(m_controller, pos);
    } else if (event->type() != QEvent::Leave) {
        return;
    }
    if (over == m_containsMouse)
        return;
    m_containsMouse = over;
    emit containsMouseChanged();
}

bool TransientItem::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && !m_forceOpen)
        closeOnOutsidePress(static_cast<QMouseEvent *>(event)->scenePosition());
    if (m_hoverEvents && isVisible() && m_controller)
        trackHover(event);
    return false;
}
