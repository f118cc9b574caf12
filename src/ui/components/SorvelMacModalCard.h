#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tindrel {

// The dialog surface inside the modal backdrop: content stacked 18 points apart, at most 420
// points wide, on a translucent rounded surface with border and shadow.
class SorvelMacModalCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumCardWidth = 420;

    explicit SorvelMacModalCard(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    void addContent(QWidget *widget);
    void addContent(QLayout *layout);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace tindrel
