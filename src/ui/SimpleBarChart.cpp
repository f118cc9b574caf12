/*
 * Draws a row of bottom-aligned rounded bars from a list of doubles. setValues and setBarColor
 * store state and schedule a repaint. paintEvent asks the static barRects for geometry in the
 * widget's current size, then fills each rect with the bar colour at reduced opacity. Because
 * barRects takes the area explicitly, the layout can be computed without a widget.
 */
#include "ui/SimpleBarChart.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tindrel {

SimpleBarChart::SimpleBarChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SimpleBarChart::setValues(QList<double> values)
{
    m_values = std::move(values);
    update();
}

void SimpleBarChart::setBarColor(const QColor &color)
{
    m_barColor = color;
    update();
}

QList<QRectF> SimpleBarChart::barRects(const QList<double> &values, const QSizeF &area)
{
    QList<QRectF> bars;
    // Empty input returns no bars, which also keeps max_element below from dereferencing an empty
    // range.
    if (values.isEmpty())
        return bars;
    QList<double> cleaned;
    cleaned.reserve(values.size());
    for (const double value : values)
        cleaned.append(std::isfinite(value) && value > 0 ? value : 0.0);
    // The 0.1 floor avoids dividing by zero when every value is 0.
    const double scale = std::max(*std::max_element(cleaned.cbegin(), cleaned.cend()), 0.1);
    const auto n = double(cleaned.size());
    // Worked: 320 points wide with 4 values gives (320 - 12) / 4 = 77 per bar; with too many
    // values the 1-point floor pushes later bars past the right edge.
    const double width = std::max((area.width() - barSpacing * (n - 1)) / n, 1.0);
    bars.reserve(cleaned.size());
    double x = 0;
    for (const double value : cleaned) {
        // Even a zero value gets a bar 2 points tall.
        const double height = std::max(area.height() * value / scale, minimumBarHeight);
        bars.append(QRectF(x, area.height() - height, width, height));
        x += width + barSpacing;
    }
    return bars;
}

void SimpleBarChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = m_barColor;
    // Multiplies the colour's own alpha by 0.92 instead of replacing it.
    fill.setAlphaF(float(fill.alphaF() * barOpacity));
    painter.setBrush(fill);
    // Bars past the right edge (thousands of days at the 1-point minimum width) are not drawn.
    const QRectF visible = QRectF(rect()).adjusted(-cornerRadius, 0, cornerRadius, 0);
    for (const QRectF &bar : barRects(m_values, size())) {
        // Bars come left to right, so the first one past the edge ends the loop.
        if (bar.left() > visible.right())
            break;
        painter.drawRoundedRect(bar, cornerRadius, cornerRadius);
    }
}

} // namespace tindrel
