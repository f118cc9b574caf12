#include "Billing.h"

#include "db/UserStore.h"

namespace tindrel::localbackend {

Billing::Decision Billing::transcription(const UserRecord &user, const QString &mode, const QDateTime &now) const
{
    Q_UNUSED(mode)
    Q_UNUSED(now)
    const QJsonObject &flags = user.flags;
    const QString entitlement = flags.value(QStringLiteral("entitlement")).toString();
    if (entitlement == QLatin1String("required"))
        return {false, 403, QStringLiteral("entitlement_required"), QStringLiteral("A subscription is required")};
    if (entitlement == QLatin1String("inactive"))
        return {false, 403, QStringLiteral("entitlement_inactive"), QStringLiteral("The subscription is not active")};
    if (flags.value(QStringLiteral("quota_exceeded")).toBool())
        return {false, 429, QStringLiteral("quota_exceeded"), QStringLiteral("The usage quota is exhausted")};
    return {};
}

qint64 Billing::pendingUploadLimit(const UserRecord &user) const
{
    return user.flags.value(QStringLiteral("pending_upload_limit_bytes")).toInteger(defaultPendingUploadLimit);
}

} // namespace tindrel::localbackend
