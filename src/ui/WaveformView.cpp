/*
 * Turns levels into bar geometry and paints it. bars() keeps the newest levels that fit and sizes
 * them for an area. paintEvent draws those bars left to right, each centred vertically. setLevels
 * replaces the levels and schedules a repaint.
 */
#include "ui/WaveformView.h"

#include "ui/components/Palette.h"

#include <QPainter>

namespace tindrel {

namespace {
constexpr double gap = 1.5;
constexpr double minimumBarHeight = 4;
} // namespace

WaveformView::WaveformView(int barCount, QWidget *parent) : QWidget(parent), m_barCount(barCount)
{
    setObjectName(QStringLiteral("waveform"));
    setAccessibleName(QStringLiteral("Waveform"));
    setFixedHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WaveformView::setLevels(const QList<double> &levels)
{
    m_levels = levels;
    update();
}

QList<WaveformView::Bar> WaveformView::bars(const QList<double> &levels, int barCount, double width, double height)
{
    // Only the newest min(level count, barCount) levels are drawn, and a negative barCount counts
    // as zero.
    const qsizetype n = std::min<qsizetype>(levels.size(), std::max(barCount, 0));
    // The width is shared among n bars after n−1 gaps. For width 100 and n 4: (100 − 1.5×3) / 4 =
    // 23.875. No bar is narrower than 1.
    const double barWidth = n == 0 ? width : std::max(1.0, (width - gap * double(n - 1)) / double(n));
    QList<Bar> result;
    result.reserve(n);
    // Starts past the older levels. With 10 levels and barCount 4 it takes indices 6 to 9.
    for (qsizetype i = levels.size() - n; i < levels.size(); ++i)
        result.append({barWidth, std::max(height * levels[i], minimumBarHeight)});
    return result;
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::accent();
    fill.setAlphaF(0.85);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    double x = 0;
    for (const Bar &bar : bars(m_levels, m_barCount, width(), height())) {
        const QRectF rect(x, (height() - bar.height) / 2.0, bar.width, bar.height);
        // A radius of half the smaller side gives each bar fully rounded ends.
        const double radius = std::min(bar.width, bar.height) / 2.0;
        painter.drawRoundedRect(rect, radius, radius);
        x += bar.width + gap;
    }
}

} // namespace tindrel
