/*
 * Provides stateless drawing helpers. paintSurface optionally lays down a soft shadow, then fills
 * a rounded rectangle with a one-pixel border. Both helpers save and restore the painter around
 * their own drawing, though paintSurface leaves antialiasing switched on.
 */
#include "ui/components/SurfacePainter.h"

#include "ui/components/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace tindrel {

void SurfacePainter::paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, qreal strength)
{
    // Concentric rounded rectangles, fading outwards and shifted down a little: a blur
    // without an offscreen pass.
    painter.save();
    painter.setPen(Qt::NoPen);
    QColor color = Palette::shadow();
    constexpr int steps = 8;
    // Eight rings from outermost to innermost, each grown by i px since (10 − 2) / 8 = 1, and
    // moved 2 px down. Alpha rises inwards from 0.006 at i = 8 to 0.048 at i = 1 with strength 1,
    // and the overlapping rings add up near the edge.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = i * (shadowExtent - 2) / qreal(steps);
        color.setAlphaF(0.012 * strength * (steps - i + 1) / 2.0);
        painter.setBrush(color);
        painter.drawRoundedRect(rect.adjusted(-grow, -grow + 2, grow, grow + 2), radius + grow, radius + grow);
    }
    painter.restore();
}

void SurfacePainter::paintSurface(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                                  const QColor &border, bool shadow)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (shadow)
        paintSoftShadow(painter, rect, radius);
    painter.save();
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

} // namespace tindrel
