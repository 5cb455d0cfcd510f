#include "runtime/KorvoUnreadBadge.h"

#include <QFont>
#include <QPainter>

QImage KorvoUnreadBadge::draw(int count)
{
    if (count == 0)
        return QImage();
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    const qreal radius = side * 0.48;
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);

    QFont font(QStringLiteral("Arial"));
    QString text;
    if (count >= 100) {
        font.setPixelSize(16);
        text = QStringLiteral("99+");
    } else {
        font.setPixelSize(22);
        text = QString::number(qBound(0, count, 99));
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, text);
    painter.end();
    return image;
}
