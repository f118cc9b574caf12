#pragma once

#include <QWidget>

namespace tindrel {

// The provider mark of the Google button, drawn in code: a white disc with four coloured ring
// segments. 18 × 18 points.
class GoogleIconView : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 18;

    explicit GoogleIconView(QWidget *parent = nullptr);

    static void paintMark(QPainter &painter, const QRectF &rect);
    static QPixmap pixmap(qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tindrel
