#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace tindrel {

// A row of bottom-aligned rounded bars, one per value, scaled to the largest value. Plain
// rectangles rather than a chart library: thousands of days still paint in one pass.
class SimpleBarChart : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal barSpacing = 4;
    static constexpr qreal cornerRadius = 3;
    static constexpr qreal minimumBarHeight = 2;
    static constexpr qreal barOpacity = 0.92;

    explicit SimpleBarChart(QWidget *parent = nullptr);

    void setValues(QList<double> values);
    void setBarColor(const QColor &color);
    const QList<double> &values() const { return m_values; }
    QColor barColor() const { return m_barColor; }

    // The bars for `values` inside `area`, left to right.
    static QList<QRectF> barRects(const QList<double> &values, const QSizeF &area);

    QSize sizeHint() const override { return {320, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_values;
    QColor m_barColor;
};

} // namespace tindrel
