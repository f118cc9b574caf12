#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace tindrel::localbackend {

struct BackendContext;

// Owns all pruning: each sweep forgets what has run out by the backend's clock (expired
// upload slots with their objects, stale sign-in flows, long-revoked refresh tokens, audio and
// texts past the user's retention). It
// runs at start-up, then periodically; tests run it at once. Request handlers never prune.
class Sweeper : public QObject {
public:
    static constexpr int defaultIntervalMs = 60 * 1000;
    // A sweep removes what is due at `now` and returns how many things it removed.
    using Sweep = std::function<int(const QDateTime &now)>;

    explicit Sweeper(BackendContext &context, QObject *parent = nullptr);

    // `everyTicks`: the timer runs this sweep at every that many ticks (retention, which works
    // in days, need not read every user's records every minute). Start-up and sweepNow() run
    // every sweep.
    void add(const QString &name, Sweep sweep, int everyTicks = 1);
    // The standard sweeps of the backend's tables.
    void addStandardSweeps();
    void start(int intervalMs = defaultIntervalMs);
    // Runs every sweep now; {name: removed count}.
    QJsonObject sweepNow();

private:
    struct Entry {
        QString name;
        Sweep sweep;
        int everyTicks = 1;
    };
    QJsonObject run(bool all);

    BackendContext &m_context;
    QList<Entry> m_sweeps;
    qint64 m_ticks = 0;
    QTimer m_timer;
};

} // namespace tindrel::localbackend
