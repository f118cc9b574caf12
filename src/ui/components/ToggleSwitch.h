#pragma once

#include <QAbstractButton>

namespace tindrel {

// An on/off switch with its label on the left: a capsule track with a round knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tindrel
