#include "IconTextButton.h"

#include "StyleHelper.h"

IconTextButton::IconTextButton(QQuickItem *parent)
    : ButtonBase(parent)
{
}

void IconTextButton::adopt(QQuickItem *item)
{
    if (item)
        item->setParentItem(this);
}

void IconTextButton::setRectItem(QQuickItem *rect)
{
    m_rectItem = rect;
    adopt(rect);
    emit rectItemChanged();
}

void IconTextButton::setTextItem(QQuickItem *textItem)
{
    m_textItem = textItem;
    adopt(textItem);
    emit textItemChanged();
    if (textItem)
        connect(textItem, &QQuickItem::widthChanged, this, &IconTextButton::calculateWidth);
    calculateWidth();
}

void IconTextButton::setIconItem(QQuickItem *iconItem)
{
    m_iconItem = iconItem;
    adopt(iconItem);
    emit iconItemChanged();
    if (iconItem)
        connect(iconItem, &QQuickItem::widthChanged, this, &IconTextButton::calculateWidth);
    calculateWidth();
}

void IconTextButton::calculateWidth()
{
    const StyleHelper *helper = styleHelper();
    if (!helper || (!m_textItem && !m_iconItem))
        return;
    const QVariantMap style = helper->styleHelper();
    const float textMargin = style.value(QStringLiteral("textMargin")).toFloat();
    const float btnMargin = style.value(QStringLiteral("btnMargin")).toFloat();
    const float minRectWidth = style.value(QStringLiteral("minRectWidth")).toFloat();

    const double iconWidth = m_iconItem ? m_iconItem->width() : 0.0;
    const double textWidth = m_textItem ? m_textItem->width() : 0.0;
    double width = 0.0;
    if (m_iconItem && m_textItem)
        width = iconWidth + textWidth + 2 * textMargin + btnMargin;
    else
        width = (m_textItem ? textWidth : iconWidth) + 2 * textMargin;
    if (minRectWidth > width)
        width = minRectWidth;

    m_buttonWidth = width;
    m_iconMargin = (width - (iconWidth + textWidth + textMargin)) * 0.5;
    emit buttonWidthChanged();
}
