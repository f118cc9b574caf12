#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tindrel {

// Groups a section: content stacked top-leading 16 points apart inside `padding`, on a rounded
// surface with a 1-point border and a soft shadow. The shadow needs room, so the surface sits
// `outset` points inside the widget's edges; parents subtract it from their spacing.
class SorvelMacCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int outset = 8;

    explicit SorvelMacCard(int padding = 20, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    void addContent(QWidget *widget, Qt::Alignment alignment = {});
    void addContent(QLayout *layout);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace tindrel
