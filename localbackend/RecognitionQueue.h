#pragma once

#include "SpeechRecognizer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace tindrel::localbackend {

// Runs recognitions on a few workers of its own, so a long recording never holds up other
// users' requests or their short clips. Each user has at most `perUser` recognitions running
// and `perUserWaiting` waiting; waiting users take turns, so one user's backlog cannot push
// another's clip back. A recognition that has not started within `waitTimeoutMs` is given up.
// Lives on the main thread; outcomes are delivered there. Destroying the queue stops the
// running recognitions and waits for them (a second or so, not the length of a recording).
// Once the queue has drained and stayed empty for `idleDelayMs`, the idle handler runs once
// (the server returns the memory recognitions freed); new work cancels a pending call.
class RecognitionQueue : public QObject {
public:
    struct Limits {
        int workers = 2;
        int perUser = 1;
        int perUserWaiting = 2;
        int totalWaiting = 32;
        int waitTimeoutMs = 40000; // below the client's request timeout, so its retry is still useful
        int idleDelayMs = 1000;    // a burst of clips is one busy period, not many
    };

    struct Outcome {
        enum class Kind {
            Recognized, // `result` holds the recogniser's answer (which may be a failure)
            TimedOut,   // it waited longer than the time-out and was never started
        };
        Kind kind = Kind::Recognized;
        SpeechRecognizer::Result result;
    };
    using Listener = std::function<void(const Outcome &)>;

    enum class Admission {
        Queued,   // queued, or joined the same key's pending recognition
        UserBusy, // the user has as many recognitions waiting as allowed
        Full,     // the queue holds as many as it may
    };

    RecognitionQueue(const SpeechRecognizer &recognizer, Limits limits, QObject *parent = nullptr);
    ~RecognitionQueue() override;

    // Queues the recognition of `audio` stored under `key` for `userId`. When that key is
    // already waiting or running, `listener` joins it instead (a client's retry of the same
    // request). The listener is called once, on this object's thread, unless admission fails.
    Admission submit(const QString &userId, const QString &key, const QByteArray &audio, Listener listener);

    const Limits &limits() const { return m_limits; }

    void setIdleHandler(std::function<void()> handler) { m_onIdle = std::move(handler); }

private:
    struct Job {
        QString userId;
        QString key;
        QByteArray audio;
        QList<Listener> listeners;
        QElapsedTimer waiting;
    };

    void dispatch();
    void start(std::shared_ptr<Job> job);
    void finish(const std::shared_ptr<Job> &job, const Outcome &outcome);
    void expireWaiting();
    qsizetype waitingCount() const;
    bool isIdle() const { return m_busyWorkers == 0 && m_waiting.isEmpty(); }
    void armIdle();

    const SpeechRecognizer &m_recognizer;
    Limits m_limits;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    // Waiting jobs per user, in arrival order; `m_turns` is the order in which users with
    // waiting jobs are served next.
    QHash<QString, QList<std::shared_ptr<Job>>> m_waiting;
    QStringList m_turns;
    QHash<QString, int> m_running;                // per user
    QHash<QString, std::shared_ptr<Job>> m_byKey; // waiting or running
    int m_busyWorkers = 0;
    QTimer m_expiry;
    QTimer m_idle;
    std::function<void()> m_onIdle;
};

} // namespace tindrel::localbackend
