#include "AttemptLimiter.h"

namespace tindrel::localbackend {

namespace {
// Keys kept at most; past this the table is cleared of expired entries first.
constexpr qsizetype maxKeys = 10000;
} // namespace

void AttemptLimiter::prune(const QString &key, const QDateTime &now)
{
    const auto found = m_failures.find(key);
    if (found == m_failures.end())
        return;
    QList<QDateTime> &times = *found;
    const QDateTime start = now.addSecs(-m_windowSeconds);
    // A clock moved back (tests do) must not keep failures from the future forever.
    times.removeIf([&](const QDateTime &at) { return at <= start || at > now; });
    if (times.isEmpty())
        m_failures.erase(found);
}

bool AttemptLimiter::allows(const QString &key, const QDateTime &now)
{
    prune(key, now);
    return m_failures.value(key).size() < m_limit;
}

void AttemptLimiter::recordFailure(const QString &key, const QDateTime &now)
{
    if (m_failures.size() >= maxKeys) {
        for (const QString &each : m_failures.keys())
            prune(each, now);
        if (m_failures.size() >= maxKeys)
            m_failures.clear(); // memory over precision: a flood of keys forgets old counts
    }
    QList<QDateTime> &times = m_failures[key];
    times.append(now);
    if (times.size() > m_limit)
        times.removeFirst();
}

qint64 AttemptLimiter::retryAfter(const QString &key, const QDateTime &now)
{
    if (allows(key, now))
        return 0;
    return qMax<qint64>(1, now.secsTo(m_failures.value(key).constFirst().addSecs(m_windowSeconds)));
}

} // namespace tindrel::localbackend
