#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tindrel::test {

// The longest time the main thread went without getting to a 1 ms timer since `start()` (or
// construction): how long the user would have seen the window frozen. For printing only;
// tests never assert on times.
class MainThreadStallProbe : public QObject {
public:
    MainThreadStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { note(); });
        start();
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // The longest stall so far in milliseconds, counting the one still going.
    double longestMs()
    {
        note();
        return double(m_longest) / 1e6;
    }

    double stop()
    {
        const double longest = longestMs();
        m_timer.stop();
        return longest;
    }

private:
    void note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace tindrel::test
