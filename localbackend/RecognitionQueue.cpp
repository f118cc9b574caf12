#include "RecognitionQueue.h"

namespace tindrel::localbackend {

RecognitionQueue::RecognitionQueue(const SpeechRecognizer &recognizer, Limits limits, QObject *parent)
    : QObject(parent), m_recognizer(recognizer), m_limits(limits)
{
    m_limits.workers = qMax(1, m_limits.workers);
    m_limits.perUser = qMax(1, m_limits.perUser);
    m_pool.setMaxThreadCount(m_limits.workers);
    // Recognition is CPU work of a few seconds at least; no point keeping idle threads long.
    m_pool.setExpiryTimeout(30000);
    m_expiry.setInterval(qBound(50, m_limits.waitTimeoutMs / 4, 1000));
    connect(&m_expiry, &QTimer::timeout, this, &RecognitionQueue::expireWaiting);
    m_idle.setSingleShot(true);
    m_idle.setInterval(qMax(0, m_limits.idleDelayMs));
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (isIdle() && m_onIdle)
            m_onIdle();
    });
}

void RecognitionQueue::armIdle()
{
    if (isIdle())
        m_idle.start();
}

RecognitionQueue::~RecognitionQueue()
{
    m_stop->store(true);
    m_pool.waitForDone();
}

qsizetype RecognitionQueue::waitingCount() const
{
    qsizetype count = 0;
    for (const auto &jobs : m_waiting)
        count += jobs.size();
    return count;
}

RecognitionQueue::Admission RecognitionQueue::submit(const QString &userId, const QString &key, const QByteArray &audio,
                                                     Listener listener)
{
    const QString jobKey = userId + u'\n' + key;
    if (const auto same = m_byKey.value(jobKey)) {
        same->listeners.append(std::move(listener));
        return Admission::Queued;
    }
    QList<std::shared_ptr<Job>> &mine = m_waiting[userId];
    const bool canStartNow = m_busyWorkers < m_limits.workers && m_running.value(userId) < m_limits.perUser;
    if (!canStartNow) {
        if (mine.size() >= m_limits.perUserWaiting) {
            if (mine.isEmpty())
                m_waiting.remove(userId);
            return Admission::UserBusy;
        }
        if (waitingCount() >= m_limits.totalWaiting) {
            if (mine.isEmpty())
                m_waiting.remove(userId);
            return Admission::Full;
        }
    }
    auto job = std::make_shared<Job>();
    job->userId = userId;
    job->key = jobKey;
    job->audio = audio;
    job->listeners.append(std::move(listener));
    job->waiting.start();
    mine.append(job);
    if (!m_turns.contains(userId))
        m_turns.append(userId);
    m_byKey.insert(jobKey, job);
    m_idle.stop();
    dispatch();
    if (!m_waiting.isEmpty() && !m_expiry.isActive())
        m_expiry.start();
    return Admission::Queued;
}

void RecognitionQueue::dispatch()
{
    // Round robin over the users with waiting work: the first one in turn that may run
    // another recognition gets the free worker and goes to the back of the line.
    while (m_busyWorkers < m_limits.workers) {
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < m_turns.size(); ++i) {
            if (m_running.value(m_turns.at(i)) < m_limits.perUser) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0)
            return;
        const QString userId = m_turns.takeAt(chosen);
        QList<std::shared_ptr<Job>> &jobs = m_waiting[userId];
        std::shared_ptr<Job> job = jobs.takeFirst();
        if (jobs.isEmpty())
            m_waiting.remove(userId);
        else
            m_turns.append(userId);
        start(std::move(job));
    }
}

void RecognitionQueue::start(std::shared_ptr<Job> job)
{
    ++m_busyWorkers;
    ++m_running[job->userId];
    // The worker holds only copies (the recogniser is immutable and outlives the pool, which
    // the destructor drains); the answer comes back through the event loop and is dropped
    // when the queue is gone. (A zero-delay single shot is a queued call to `this`, which
    // the analyser follows without mistaking the handed-over functor for a leak.)
    m_pool.start([this, job, stop = m_stop, recognizer = m_recognizer] {
        Outcome outcome;
        outcome.result = recognizer.recognize(job->audio, stop.get());
        if (stop->load())
            return;
        QTimer::singleShot(0, this, [this, job, outcome] { finish(job, outcome); });
    });
}

void RecognitionQueue::finish(const std::shared_ptr<Job> &job, const Outcome &outcome)
{
    --m_busyWorkers;
    if (--m_running[job->userId] <= 0)
        m_running.remove(job->userId);
    m_byKey.remove(job->key);
    job->audio.clear();
    dispatch();
    for (const Listener &listener : std::as_const(job->listeners))
        listener(outcome);
    armIdle();
}

void RecognitionQueue::expireWaiting()
{
    QList<std::shared_ptr<Job>> expired;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        QList<std::shared_ptr<Job>> &jobs = it.value();
        for (qsizetype i = 0; i < jobs.size();) {
            if (jobs.at(i)->waiting.hasExpired(m_limits.waitTimeoutMs))
                expired.append(jobs.takeAt(i));
            else
                ++i;
        }
        if (jobs.isEmpty()) {
            m_turns.removeAll(it.key());
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    if (m_waiting.isEmpty())
        m_expiry.stop();
    Outcome timedOut;
    timedOut.kind = Outcome::Kind::TimedOut;
    for (const auto &job : std::as_const(expired)) {
        m_byKey.remove(job->key);
        for (const Listener &listener : std::as_const(job->listeners))
            listener(timedOut);
    }
    if (!expired.isEmpty())
        armIdle();
}

} // namespace tindrel::localbackend
