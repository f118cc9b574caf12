/*
 * Converts UserSubscription to and from the entitlement reply's JSON. decode parses the bytes into
 * an object and hands it to fromJson. fromJson reads each member through the json helpers and the
 * local optionalBool, and one failing member rejects the whole record. encode writes the members
 * back by hand, in a fixed order, leaving out absent optionals.
 */
#include "billing/UserSubscription.h"

#include "backend/JsonMembers.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace tindrel {
namespace {

// Returns true with out untouched when the member is missing or null, and true with out set for a
// bool. It returns false only for another type, such as the string "true".
bool optionalBool(const QJsonObject &object, QStringView name, std::optional<bool> &out)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

} // namespace

std::optional<UserSubscription> UserSubscription::fromJson(const QJsonObject &object)
{
    UserSubscription s;
    // && short-circuits, so no member after the first failure is read. The partly filled s is then
    // dropped with the nullopt return.
    const bool ok = json::requiredString(object, u"status", s.status)
                    && json::optionalString(object, u"provider_status", s.providerStatus)
                    && json::optionalString(object, u"plan_code", s.planCode)
                    && optionalBool(object, u"entitled", s.entitled)
                    && json::optionalString(object, u"effective_status", s.effectiveStatus)
                    && json::optionalString(object, u"billing_interval", s.billingInterval)
                    && json::optionalString(object, u"paid_through_at", s.paidThroughAt)
                    && json::optionalString(object, u"access_ends_at", s.accessEndsAt)
                    && json::optionalString(object, u"credit_period_start", s.creditPeriodStart)
                    && json::optionalString(object, u"credit_period_end", s.creditPeriodEnd)
                    && json::requiredInteger(object, u"credits_total", s.creditsTotal)
                    && json::requiredInteger(object, u"credits_used", s.creditsUsed)
                    && json::requiredBool(object, u"is_unlimited", s.isUnlimited)
                    && json::optionalString(object, u"entitlement_revoked_reason", s.entitlementRevokedReason);
    if (!ok)
        return std::nullopt;
    return s;
}

std::optional<UserSubscription> UserSubscription::decode(const QByteArray &bytes)
{
    // When decodeObject yields no object, no member is checked and the result is nullopt.
    const auto object = json::decodeObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

QByteArray UserSubscription::encode() const
{
    // QJsonObject sorts its keys, so the object is written member by member.
    QByteArray out = "{";
    // Each pair is serialized as a one-member object, so QJsonDocument does the escaping, and
    // mid(1, size - 2) strips its braces. For example, status "active" gives {"status":"active"},
    // which becomes "status":"active".
    auto member = [&out](const char *key, const QJsonValue &value) {
        // out holds only "{" (size 1) until the first member is added, so a comma goes before
        // every member but the first.
        if (out.size() > 1)
            out += ',';
        const QByteArray pair = QJsonDocument(QJsonObject{{QLatin1String(key), value}}).toJson(QJsonDocument::Compact);
        out += pair.mid(1, pair.size() - 2);
    };
    // An absent optional writes nothing, but a present empty string is still written as "".
    auto optionalText = [&member](const char *key, const std::optional<QString> &value) {
        if (value)
            member(key, *value);
    };
    member("status", status);
    optionalText("provider_status", providerStatus);
    optionalText("plan_code", planCode);
    // entitled is written only when known, and a known false is written as false.
    if (entitled)
        member("entitled", *entitled);
    optionalText("effective_status", effectiveStatus);
    optionalText("billing_interval", billingInterval);
    optionalText("paid_through_at", paidThroughAt);
    optionalText("access_ends_at", accessEndsAt);
    optionalText("credit_period_start", creditPeriodStart);
    optionalText("credit_period_end", creditPeriodEnd);
    // The three required members are always written, zero and false included.
    member("credits_total", creditsTotal);
    member("credits_used", creditsUsed);
    member("is_unlimited", isUnlimited);
    optionalText("entitlement_revoked_reason", entitlementRevokedReason);
    out += '}';
    return out;
}

} // namespace tindrel
