#pragma once

#include <QAbstractButton>

namespace tindrel {

// The workspace's large round capture control: a gradient disc with a white symbol and the
// title under it. Drawn red while a capture runs. Never disabled.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordButton(QWidget *parent = nullptr);

    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_recording = false;
};

} // namespace tindrel
