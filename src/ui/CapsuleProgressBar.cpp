/*
 * Draws a rounded track and a rounded fill of the same height. Each setter stores its value and
 * schedules a repaint.
 */
#include "ui/CapsuleProgressBar.h"

#include "ui/components/Palette.h"

#include <QPainter>

namespace tindrel {

CapsuleProgressBar::CapsuleProgressBar(QWidget *parent) : QWidget(parent), m_fill(Palette::accent())
{
    setObjectName(QStringLiteral("recordingProgress"));
    setAccessibleName(QStringLiteral("Recording progress"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapsuleProgressBar::setProgress(double progress)
{
    // The value is clamped to the range 0 to 1: 1.4 becomes 1.0 and -0.2 becomes 0.
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void CapsuleProgressBar::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

void CapsuleProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // With the fixed height of 8, the radius is 4, which gives fully round ends.
    const double radius = height() / 2.0;
    painter.setBrush(Palette::secondarySurface().darker(106));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The fill is at least 12 wide, so some fill still shows at zero progress, but never wider
    // than the widget. At width 300, a progress of 0.02 gives 6, which is raised to 12.
    const double fillWidth = std::min(double(width()), std::max(width() * m_progress, 12.0));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(0, 0, fillWidth, height()), radius, radius);
}

} // namespace tindrel
