#pragma once

#include <QPointer>
#include <QWidget>

namespace tindrel {

// A full-window overlay: black at 14 % opacity over the whole window (menu bar included), the
// content centred on top. While it is shown, mouse and keyboard input for anything behind it
// is swallowed and focus stays inside it. Menu shortcuts keep working.
class SorvelMacModalBackdrop : public QWidget {
    Q_OBJECT
public:
    // `window` is the top-level widget to cover; the backdrop becomes its child and takes
    // ownership of `content`.
    SorvelMacModalBackdrop(QWidget *window, QWidget *content);
    ~SorvelMacModalBackdrop() override;

    QWidget *content() const { return m_content; }
    // Shows the overlay over the whole window and moves focus into the content.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isBehind(QObject *object) const;

    QPointer<QWidget> m_window;
    QWidget *m_content;
};

} // namespace tindrel
