#include "ui/FirstFrameReporter.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <utility>

namespace tindrel {

namespace {
class FirstFrameWatcher : public QObject {
public:
    FirstFrameWatcher(QWidget &window, std::function<void()> action, int fallbackMs)
        : QObject(&window), m_action(std::move(action))
    {
        window.installEventFilter(this);
        if (fallbackMs >= 0)
            QTimer::singleShot(fallbackMs, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After this paint and its flush to the screen.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_action)
            return;
        std::exchange(m_action, nullptr)();
        deleteLater();
    }

    std::function<void()> m_action;
};
} // namespace

void reportFirstFrame(QWidget &window)
{
    new FirstFrameWatcher(
        window,
        [] {
            // With the processor time spent so far (all threads, loading included): on a busy
            // machine it varies far less than the wall-clock time.
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("first-frame %.1f\n", double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
            std::fflush(stdout);
        },
        -1);
}

void afterFirstFrame(QWidget &window, std::function<void()> action, int fallbackMs)
{
    new FirstFrameWatcher(window, std::move(action), fallbackMs);
}

} // namespace tindrel
