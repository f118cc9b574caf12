#pragma once

#include <QTimer>
#include <QWidget>

namespace tindrel {

// A small spinning arc that runs while it is visible.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(const QColor &color, int size = 16, QWidget *parent = nullptr);

    static void paintArc(QPainter &painter, const QRectF &rect, int angle, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace tindrel
