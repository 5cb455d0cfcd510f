#pragma once

#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

// A popup that closes when the user presses outside it and outside the
// control that opened it, and can tell whether the pointer is over it.
class TransientItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool forceOpen READ forceOpen WRITE setForceOpen NOTIFY forceOpenChanged)
    Q_PROPERTY(bool hoverEvents READ hoverEvents WRITE setHoverEvents NOTIFY hoverEventsChanged)
    Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)

public:
    explicit TransientItem(QQuickItem *parent = nullptr);
    ~TransientItem() override;

    QQuickItem *controller() const { return m_controller; }
    void setController(QQuickItem *controller);
    bool forceOpen() const { return m_forceOpen; }
    void setForceOpen(bool forceOpen);
    bool hoverEvents() const { return m_hoverEvents; }
    void setHoverEvents(bool hoverEvents);
    bool containsMouse() const { return m_containsMouse; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void controllerChanged(QQuickItem *c);
    void forceOpenChanged();
    void hoverEventsChanged();
    void containsMouseChanged();

public slots:
    void onVisibleChanged();

private slots:
    void onWindowChanged(QQuickWindow *window);

private:
    void followWindow();
    bool inside(const QQuickItem *item, const QPointF &windowPos) const;
    void closeOnOutsidePress(const QPointF &windowPos);
    void trackHover(QEvent *event);

    QPointer<QQuickItem> m_controller;
    bool m_forceOpen = false;
    bool m_hoverEvents = false;
    bool m_containsMouse = false;
    QPointer<QQuickWindow> m_filtered;
};
