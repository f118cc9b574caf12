#include "ui/FirstFrameReporter.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace tindrel {

namespace {
class FirstFrameReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After this paint and its flush to the screen.
            QTimer::singleShot(0, this, [this] {
                std::puts("first-frame");
                std::fflush(stdout);
                deleteLater();
            });
        }
        return false;
    }
};
} // namespace

void reportFirstFrame(QWidget &window) { window.installEventFilter(new FirstFrameReporter(&window)); }

} // namespace tindrel
