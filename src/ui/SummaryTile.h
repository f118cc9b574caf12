#pragma once

#include <QWidget>

namespace tindrel {

// A small rounded tile: the title above the value, both semibold, on a lightly tinted ground.
class SummaryTile : public QWidget {
    Q_OBJECT
public:
    SummaryTile(const QString &title, const QString &value, const QColor &tint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
};

} // namespace tindrel
