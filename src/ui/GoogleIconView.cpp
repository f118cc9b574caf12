#include "ui/GoogleIconView.h"

#include <QPainter>
#include <QPainterPath>

namespace tindrel {

GoogleIconView::GoogleIconView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Google"));
}

void GoogleIconView::paintMark(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(rect.adjusted(0.4, 0.4, -0.4, -0.4));
    // Four arcs of one ring, each in its provider colour (angles in Qt's 1/16 degrees,
    // counter-clockwise from three o'clock); the gap at the right makes the letter's opening.
    const qreal ring = rect.width() * 0.16;
    const QRectF arcRect =
        rect.adjusted(rect.width() * 0.22, rect.height() * 0.22, -rect.width() * 0.22, -rect.height() * 0.22);
    struct Segment {
        QColor color;
        int start;
        int span;
    };
    const Segment segments[] = {
        {QColor(0xEA, 0x43, 0x35), 40, 100},  // red, top
        {QColor(0xFB, 0xBC, 0x05), 140, 80},  // yellow, left
        {QColor(0x34, 0xA8, 0x53), 220, 100}, // green, bottom
        {QColor(0x42, 0x85, 0xF4), 320, 40},  // blue, lower right
    };
    for (const Segment &segment : segments) {
        painter.setPen(QPen(segment.color, ring, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(arcRect, segment.start * 16, segment.span * 16);
    }
    // The blue bar into the centre.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x42, 0x85, 0xF4));
    painter.drawRect(QRectF(rect.center().x(), rect.center().y() - ring / 2, arcRect.width() / 2 + ring / 2, ring));
    painter.restore();
}

QPixmap GoogleIconView::pixmap(qreal devicePixelRatio)
{
    QPixmap pixmap(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMark(painter, QRectF(0, 0, size, size));
    return pixmap;
}

void GoogleIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintMark(painter, QRectF(rect()));
}

} // namespace tindrel
