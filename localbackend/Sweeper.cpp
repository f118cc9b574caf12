#include "Sweeper.h"

#include "AuthApi.h"
#include "BackendContext.h"
#include "Billing.h"
#include "DataRemoval.h"
#include "db/Database.h"

#include "core/Log.h"

namespace tindrel::localbackend {
namespace {

// A revoked refresh token still answers a late retry (it gets the current token again) and
// reveals reuse; after a day neither matters, as with the hosted service's clean-up.
constexpr qint64 revokedTokenRetentionSeconds = qint64{24} * 60 * 60;
// A client retries a recording for at most a week; its idempotency key is kept that long.
constexpr qint64 idempotencyKeyRetentionSeconds = qint64{7} * 24 * 60 * 60;
// Retention is counted in days; once an hour (and at start-up) is soon enough.
constexpr int retentionEveryTicks = 60;

} // namespace

Sweeper::Sweeper(BackendContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_ticks;
        run(false);
    });
}

void Sweeper::add(const QString &name, Sweep sweep, int everyTicks)
{
    m_sweeps.append({name, std::move(sweep), qMax(1, everyTicks)});
}

void Sweeper::addStandardSweeps()
{
    BackendContext &context = m_context;
    add(QStringLiteral("upload_slots"),
        [&context](const QDateTime &now) { return context.removal->removeExpiredUploads(now); });
    add(QStringLiteral("flow_states"), [&context](const QDateTime &now) {
        return context.db->flowStates().pruneStartedBefore(now.addSecs(-AuthApi::flowStateLifetimeSeconds));
    });
    add(QStringLiteral("refresh_tokens"), [&context](const QDateTime &now) {
        return context.db->sessions().pruneRevokedTokens(now.addSecs(-revokedTokenRetentionSeconds));
    });
    add(QStringLiteral("idempotency_keys"), [&context](const QDateTime &now) {
        return context.db->transcriptions().forgetKeysCompletedBefore(now.addSecs(-idempotencyKeyRetentionSeconds));
    });
    add(
        QStringLiteral("retention"),
        [&context](const QDateTime &now) {
            const auto removed = context.removal->applyRetention(
                now, [&context, &now](const UserRecord &user) { return context.billing->retention(user, now); });
            return removed.audio + removed.texts;
        },
        retentionEveryTicks);
}

void Sweeper::start(int intervalMs)
{
    sweepNow();
    m_timer.start(intervalMs);
}

QJsonObject Sweeper::sweepNow() { return run(true); }

QJsonObject Sweeper::run(bool all)
{
    const QDateTime now = m_context.now();
    QJsonObject removed;
    for (const auto &[name, sweep, everyTicks] : std::as_const(m_sweeps)) {
        if (!all && m_ticks % everyTicks != 0)
            continue;
        const int count = sweep(now);
        removed.insert(name, count);
        if (count > 0)
            logLine(u"LocalBackend", QStringLiteral("Swept %1 %2").arg(count).arg(name));
    }
    return removed;
}

} // namespace tindrel::localbackend
