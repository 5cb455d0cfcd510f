#pragma once

#include "ButtonBase.h"

#include <QPointer>

// A native button with a background, an icon and a text that computes its
// own width from the style in force.
class IconTextButton : public ButtonBase
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *rectItem READ rectItem WRITE setRectItem NOTIFY rectItemChanged)
    Q_PROPERTY(QQuickItem *textItem READ textItem WRITE setTextItem NOTIFY textItemChanged)
    Q_PROPERTY(QQuickItem *iconItem READ iconItem WRITE setIconItem NOTIFY iconItemChanged)
    Q_PROPERTY(double buttonWidth READ buttonWidth NOTIFY buttonWidthChanged)

public:
    explicit IconTextButton(QQuickItem *parent = nullptr);

    QQuickItem *rectItem() const { return m_rectItem.data(); }
    QQuickItem *textItem() const { return m_textItem.data(); }
    QQuickItem *iconItem() const { return m_iconItem.data(); }
    double buttonWidth() const { return m_buttonWidth; }

    // The margin that centres the icon-text group, from the last computation.
    Q_INVOKABLE double iconMargin() const { return m_iconMargin; }

public slots:
    void setRectItem(QQuickItem *rect);
    void setTextItem(QQuickItem *textItem);
    void setIconItem(QQuickItem *iconItem);
    void calculateWidth();

signals:
    void rectItemChanged();
    void textItemChanged();
    void iconItemChanged();
    void buttonWidthChanged();

private:
    void adopt(QQuickItem *item);

    QPointer<QQuickItem> m_rectItem;
    QPointer<QQuickItem> m_textItem;
    QPointer<QQuickItem> m_iconItem;
    double m_iconMargin = 0.0;
    double m_buttonWidth = 80.0;
};
