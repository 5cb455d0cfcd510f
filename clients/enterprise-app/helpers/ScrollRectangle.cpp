#include "ScrollRectangle.h"

#include <QPainter>
#include <QSignalBlocker>

#include <cmath>

namespace {

bool sameWholePart(double a, double b)
{
    return std::trunc(a) == std::trunc(b);
}

} // namespace

ScrollRectangle::ScrollRectangle(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, &ScrollRectangle::onAppearanceChanged);
    connect(this, &QQuickItem::heightChanged, this, &ScrollRectangle::onAppearanceChanged);
    connect(this, &ScrollRectangle::colorChanged, this, &ScrollRectangle::onAppearanceChanged);
    connect(this, &ScrollRectangle::minimumHeightChanged, this, &ScrollRectangle::onAppearanceChanged);
}

void ScrollRectangle::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
}

void ScrollRectangle::setRadius(double radius)
{
    if (sameWholePart(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
}

void ScrollRectangle::setMinimumHeight(double height)
{
    if (sameWholePart(height, m_minimumHeight))
        return;
    m_minimumHeight = height;
    emit minimumHeightChanged();
}

void ScrollRectangle::setNudge(double nudge)
{
    if (sameWholePart(nudge, m_nudge) || !(nudge > 0))
        return;
    m_nudge = std::trunc(nudge);
    emit nudgeChanged();
}

void ScrollRectangle::onAppearanceChanged()
{
    const double h = height();
    if (std::abs(h) <= 1e-12)
        return;
    const double m = m_minimumHeight;
    if (std::abs(h - m) * 1e12 <= std::min(std::abs(h), std::abs(m)))
        return;
    if (h < m) {
        setNudge((m - h) * 0.5);
        const QSignalBlocker blocker(this);
        setHeight(m);
    } else {
        const QSignalBlocker blocker(this);
        setHeight(std::trunc(h));
    }
    update(QRect(0, 0, int(width()), int(height())));
}

void ScrollRectangle::paint(QPainter *painter)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawRoundedRect(QRectF(0, 0, int(width()), int(height())), m_radius, m_radius, Qt::AbsoluteSize);
}
