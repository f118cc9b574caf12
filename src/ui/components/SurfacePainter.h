#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tindrel {

// Drawing shared by the surfaces: rounded rectangles with a soft shadow and a hairline border.
class SurfacePainter {
public:
    // Room around a surface that its shadow needs, in logical pixels.
    static constexpr int shadowExtent = 10;

    static void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, qreal strength = 1.0);
    static void paintSurface(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                             const QColor &border, bool shadow = true);
};

} // namespace tindrel
