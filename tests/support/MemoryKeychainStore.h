/*
 * Keeps secrets in memory keyed by service and account joined with '|'. Each call holds the lock,
 * and a set status is returned before items is looked at, so a failing store never changes items
 * or writes.
 */
#pragma once

#include "auth/KeychainPrimitives.h"
#include "auth/KeychainStatus.h"

#include <QMap>
#include <QMutex>

#include <optional>

namespace tindrel::test {

// One secret store in memory; `status` makes every call answer that instead (a locked
// keyring answers interactionNotAllowed, a missing Secret Service missingEntitlement).
class MemoryKeychainStore final : public KeychainPrimitives {
public:
    std::optional<qint32> status;
    QMap<QString, QByteArray> items;
    int writes = 0;

    qint32 update(const QString &service, const QString &account, const QByteArray &data) override
    {
        QMutexLocker locker(&m_lock);
        if (status)
            return *status;
        // Unlike add, which creates or overwrites, update fails on a missing entry. writes counts
        // only successful stores.
        if (!items.contains(service + u'|' + account))
            return KeychainStatus::itemNotFound;
        ++writes;
        items[service + u'|' + account] = data;
        return KeychainStatus::success;
    }
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override
    {
        QMutexLocker locker(&m_lock);
        if (status)
            return *status;
        ++writes;
        items[service + u'|' + account] = data;
        return KeychainStatus::success;
    }
    KeychainCopyResult copy(const QString &service, const QString &account) override
    {
        QMutexLocker locker(&m_lock);
        // Failures carry empty data alongside the status.
        if (status)
            return {*status, {}};
        if (!items.contains(service + u'|' + account))
            return {KeychainStatus::itemNotFound, {}};
        return {KeychainStatus::success, items.value(service + u'|' + account)};
    }
    qint32 remove(const QString &service, const QString &account) override
    {
        QMutexLocker locker(&m_lock);
        if (status)
            return *status;
        // QMap::remove returns the number of entries removed, so 0 becomes itemNotFound.
        return items.remove(service + u'|' + account) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

private:
    QMutex m_lock;
};

} // namespace tindrel::test
