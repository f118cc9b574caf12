/*
 * Draws a 270-degree arc that a timer turns by 30 degrees every 50 ms, a full turn every 600 ms.
 * The timer runs only between show and hide, so a hidden indicator neither ticks nor repaints.
 */
#include "ui/components/ActivityIndicator.h"

#include <QPainter>

namespace tindrel {

ActivityIndicator::ActivityIndicator(const QColor &color, int size, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Progress"));
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ActivityIndicator::paintArc(QPainter &painter, const QRectF &rect, int angle, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt takes angles in sixteenths of a degree, counter-clockwise positive. Negating the angle
    // makes a growing m_angle turn the arc clockwise, and the 270-degree span leaves a 90-degree
    // gap.
    painter.drawArc(rect, -angle * 16, 270 * 16);
    painter.restore();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The 1.5 inset keeps the 2-wide pen and its round caps inside the widget.
    paintArc(painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), m_angle, m_color);
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace tindrel
