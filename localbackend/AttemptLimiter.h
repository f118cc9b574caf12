#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace tindrel::localbackend {

// Counts failed attempts per key (an e-mail address, a client address) in a sliding window;
// a key with `limit` failures in the window is refused until the oldest leaves it.
class AttemptLimiter {
public:
    AttemptLimiter(int limit, qint64 windowSeconds) : m_limit(limit), m_windowSeconds(windowSeconds) {}

    bool allows(const QString &key, const QDateTime &now);
    void recordFailure(const QString &key, const QDateTime &now);
    // Seconds until `key` is allowed again (0 when it is).
    qint64 retryAfter(const QString &key, const QDateTime &now);

private:
    void prune(const QString &key, const QDateTime &now);

    int m_limit;
    qint64 m_windowSeconds;
    QHash<QString, QList<QDateTime>> m_failures;
};

} // namespace tindrel::localbackend
