#pragma once

#include <QColor>
#include <QWidget>

namespace tindrel {

// A full-width capsule track with a capsule fill of `progress` (0…1) of its width, never
// narrower than 12 points.
class CapsuleProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit CapsuleProgressBar(QWidget *parent = nullptr);

    void setProgress(double progress);
    void setFillColor(const QColor &color);
    double progress() const { return m_progress; }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    QColor m_fill;
};

} // namespace tindrel
