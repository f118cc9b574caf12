/*
 * Works out plans, credits, entitlement and retention from the stored subscription and recorded
 * charges, and builds the provider's checkout and portal links. `entitlement` is the core. It
 * reads the subscription through `m_db.billing()` and resolves the held plan against the static
 * table. It then decides between paid access and the free fallback, picks the credit period with
 * `monthlyPeriod` and sums the credits used in it. `transcription`, `effectivePlan`,
 * `pendingUploadLimit` and `retention` each call it afresh, so every answer reflects the clock
 * passed in. `charge` records one transcription's cost with the same `creditCost` rule that
 * `transcription` checks against.
 */
#include "Billing.h"

#include "Timestamp.h"
#include "db/Database.h"
#include "db/UserStore.h"

#include <QJsonValue>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace tindrel::localbackend {
namespace {

// Used for the per-plan pending upload limits, e.g. 100 * 1048576 = 104857600 bytes on the free
// plan.
constexpr qint64 megabyte = qint64{1024} * 1024;

// Absent times become JSON null rather than a missing key, so the entitlement reply always carries
// every field.
QJsonValue optionalTime(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(isoTimestamp(*time)) : QJsonValue(QJsonValue::Null);
}

// An empty string counts as absent and is sent as null.
QJsonValue optionalText(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

// Built once as a function-local static, so the `Plan` pointers handed out by `plan()` and kept in
// `Entitlement::plan` stay valid for the program's life. Fields follow `Plan`'s order: code, paid,
// unlimited, credits per period, billing months, interval, modes, audio days, text days, pending
// upload limit.
const QList<Billing::Plan> &Billing::plans()
{
    // Free: 600 credits a month (ten minutes in the fast mode), fast mode only. The paid plans
    // add the high-accuracy mode, 6000 credits per monthly credit period and longer retention.
    static const QList<Plan> list{
        {QStringLiteral("free"), false, false, 600, 0, {}, {QStringLiteral("fast")}, {1, 14}, {1, 180}, 100 * megabyte},
        {QStringLiteral("monthly"),
         true,
         false,
         6000,
         1,
         QStringLiteral("month"),
         {QStringLiteral("fast"), QStringLiteral("high_accuracy")},
         {1, 90},
         {1, 730},
         500 * megabyte},
        {QStringLiteral("yearly"),
         true,
         false,
         6000,
         12,
         QStringLiteral("year"),
         {QStringLiteral("fast"), QStringLiteral("high_accuracy")},
         {1, 90},
         {1, 730},
         500 * megabyte},
        {QStringLiteral("unlimited"),
         true,
         true,
         0,
         0,
         {},
         {QStringLiteral("fast"), QStringLiteral("high_accuracy")},
         {1, 90},
         {1, 730},
         500 * megabyte},
    };
    return list;
}

// Linear search over the four plans; an unknown code gives nullptr, which `entitlement` treats as
// the free plan.
const Billing::Plan *Billing::plan(const QString &code)
{
    for (const Plan &candidate : plans()) {
        if (candidate.code == code)
            return &candidate;
    }
    return nullptr;
}

// Depends on the free plan staying first in the table.
const Billing::Plan &Billing::freePlan() { return plans().constFirst(); }

qint64 Billing::creditRate(const QString &mode)
{
    if (mode == QLatin1String("fast"))
        return 1;
    if (mode == QLatin1String("high_accuracy"))
        return 3;
    return 0;
}

qint64 Billing::creditCost(const QString &mode, double seconds)
{
    // Rounds up to started seconds with a floor of one: 12.2 s gives 13; 0.4 s, zero, negative,
    // NaN or infinite all give 1. An empty mode is priced as "fast", so 13 s costs 13, or 39 in
    // "high_accuracy".
    const double whole = std::isfinite(seconds) && seconds > 1 ? std::ceil(seconds) : 1;
    return static_cast<qint64>(whole) * creditRate(mode.isEmpty() ? QStringLiteral("fast") : mode);
}

std::pair<QDateTime, QDateTime> Billing::monthlyPeriod(const QDateTime &anchor, const QDateTime &now, int months)
{
    // Fewer than one month is treated as one, so the period length is never zero.
    months = qMax(1, months);
    const QDateTime start = anchor.toUTC();
    // Up to and including the anchor, the answer is the first period starting at the anchor.
    if (now <= start)
        return {start, start.addMonths(months)};
    const QDate a = start.date();
    const QDate b = now.toUTC().date();
    // Estimates the number of whole periods from the calendar month difference; the two loops then
    // correct it. Each boundary is computed from the anchor, not from the previous boundary, so
    // month-end clamping never drifts. Example: anchor 31 Jan, now 15 Mar, one month: the estimate
    // is 2, and 31 Mar lies after now, so k drops to 1, giving end of Feb → 31 Mar.
    qint64 k = ((b.year() - a.year()) * 12 + (b.month() - a.month())) / months;
    while (k > 0 && start.addMonths(static_cast<int>(k * months)) > now)
        --k;
    while (start.addMonths(static_cast<int>((k + 1) * months)) <= now)
        ++k;
    return {start.addMonths(static_cast<int>(k * months)), start.addMonths(static_cast<int>((k + 1) * months))};
}

Billing::Entitlement Billing::entitlement(const UserRecord &user, const QDateTime &now) const
{
    Entitlement e;
    const auto subscription = m_db.billing().subscription(user.id);
    const Plan *held = subscription ? plan(subscription->plan) : nullptr;
    // A stored credits total overrides the plan's grant, even when the user falls back to the free
    // plan.
    const std::optional<qint64> creditsOverride = subscription ? subscription->creditsTotal : std::nullopt;

    // On the free plan, credit periods run monthly from the account's creation.
    auto onFree = [&] {
        e.plan = &freePlan();
        const auto [start, end] = monthlyPeriod(user.createdAt, now, 1);
        e.creditPeriodStart = start;
        e.creditPeriodEnd = end;
        e.creditsTotal = creditsOverride.value_or(freePlan().creditsPerPeriod);
    };

    // No subscription, an unknown plan code or an unpaid plan all count as free with status
    // "free".
    if (!subscription || !held || !held->paid) {
        onFree();
        e.planCode = freePlan().code;
        e.status = e.effectiveStatus = QStringLiteral("free");
    } else {
        e.hasPaidSubscription = true;
        e.planCode = held->code;
        e.providerStatus = subscription->status;
        e.billingInterval = held->billingInterval;
        const QString &status = subscription->status;
        std::optional<QDateTime> accessEnd;
        // An "expired" status lapses at once, whatever the stored dates say.
        if (status == QLatin1String("expired")) {
            e.lapsed = true;
            e.revokedReason = subscription->revokedReason.isEmpty() ? QStringLiteral("subscription_expired")
                                                                    : subscription->revokedReason;
        } else if (held->billingMonths == 0) {
            // Lifetime access: nothing ends it but an expiry event.
        } else if (status == QLatin1String("active") && subscription->renews) {
            // The provider renews it; offline, each period simply follows the last.
            e.renewing = true;
            // A renewing plan is paid through the end of its current billing period, twelve months
            // long for the yearly plan, counted from the start.
            e.paidThroughAt = monthlyPeriod(subscription->startedAt, now, held->billingMonths).second;
        } else {
            // "past_due" ends access at paidThroughAt and never reports accessEndsAt; other
            // statuses prefer accessEndsAt and fall back to paidThroughAt. With neither date set,
            // access does not lapse.
            accessEnd = status == QLatin1String("past_due")      ? subscription->paidThroughAt
                        : subscription->accessEndsAt.has_value() ? subscription->accessEndsAt
                                                                 : subscription->paidThroughAt;
            e.paidThroughAt = subscription->paidThroughAt;
            if (status != QLatin1String("past_due"))
                e.accessEndsAt = accessEnd;
            // Access ends at the exact instant (>=), not one second later.
            if (accessEnd && now >= *accessEnd) {
                e.lapsed = true;
                e.revokedReason = status == QLatin1String("past_due") ? QStringLiteral("payment_failed")
                                                                      : QStringLiteral("subscription_expired");
            }
        }
        // A lapsed user keeps the held planCode and hasPaidSubscription, but gets the free plan's
        // modes, credits and period.
        if (e.lapsed) {
            onFree();
            e.status = e.effectiveStatus = QStringLiteral("expired");
        } else {
            e.plan = held;
            e.entitled = true;
            e.status = status;
            e.effectiveStatus = status == QLatin1String("active") ? QStringLiteral("active") : status;
            // Credits reset monthly from the subscription start even on the yearly plan, so it
            // grants 6000 per month.
            const auto [start, end] = monthlyPeriod(subscription->startedAt, now, 1);
            e.creditPeriodStart = start;
            e.creditPeriodEnd = end;
            e.creditsTotal = creditsOverride.value_or(held->creditsPerPeriod);
        }
    }
    // Credits used are summed over whichever period was chosen above.
    e.creditsUsed = m_db.billing().creditsUsed(user.id, e.creditPeriodStart, e.creditPeriodEnd);
    return e;
}

QJsonObject Billing::Entitlement::toJson() const
{
    // An unlimited plan reports zero credits total; `transcription` skips the credit check for it.
    return QJsonObject{{"status", status},
                       {"provider_status", optionalText(providerStatus)},
                       {"plan_code", planCode},
                       {"entitled", entitled},
                       {"effective_status", effectiveStatus},
                       {"billing_interval", optionalText(billingInterval)},
                       {"paid_through_at", optionalTime(paidThroughAt)},
                       {"access_ends_at", optionalTime(accessEndsAt)},
                       {"credit_period_start", isoTimestamp(creditPeriodStart)},
                       {"credit_period_end", isoTimestamp(creditPeriodEnd)},
                       {"credits_total", plan && plan->unlimited ? 0 : creditsTotal},
                       {"credits_used", creditsUsed},
                       {"is_unlimited", plan && plan->unlimited},
                       {"entitlement_revoked_reason", optionalText(revokedReason)}};
}

Billing::Decision Billing::transcription(const UserRecord &user, const QString &mode, const QDateTime &now,
                                         double seconds) const
{
    // Forced answers of the test controls, for client tests that need one reply whatever
    // the account's plan.
    const QJsonObject &flags = user.flags;
    // The forced test answers are checked in this order and win over the real plan.
    const QString forced = flags.value(QStringLiteral("entitlement")).toString();
    if (forced == QLatin1String("required"))
        return {false, 403, QStringLiteral("entitlement_required"), QStringLiteral("A subscription is required")};
    if (forced == QLatin1String("inactive"))
        return {false, 403, QStringLiteral("entitlement_inactive"), QStringLiteral("The subscription is not active")};
    if (flags.value(QStringLiteral("quota_exceeded")).toBool())
        return {false, 429, QStringLiteral("quota_exceeded"), QStringLiteral("The usage quota is exhausted")};

    const Entitlement e = entitlement(user, now);
    // An empty mode skips the mode check but is still charged at the "fast" rate.
    if (!mode.isEmpty() && !e.plan->modes.contains(mode)) {
        const Plan *held = plan(e.planCode);
        // If the lapsed paid plan included the mode, the refusal says "inactive" rather than
        // "required", so the client can offer renewal.
        if (e.lapsed && held && held->modes.contains(mode))
            return {false, 403, QStringLiteral("entitlement_inactive"),
                    QStringLiteral("The subscription that includes this mode is no longer active")};
        return {false, 403, QStringLiteral("entitlement_required"),
                QStringLiteral("This processing mode needs a paid plan")};
    }
    Decision decision;
    decision.creditCost = creditCost(mode, seconds);
    // Example: on the free plan with 590 of 600 used, 13 s of fast audio needs 13 but only 10 are
    // left, so the answer is 429. The refusal still carries the cost.
    if (!e.plan->unlimited && e.creditsTotal - e.creditsUsed < decision.creditCost)
        return {false, 429, QStringLiteral("quota_exceeded"),
                QStringLiteral("Not enough credits left in this period (%1 of %2 used, %3 needed)")
                    .arg(e.creditsUsed)
                    .arg(e.creditsTotal)
                    .arg(decision.creditCost),
                decision.creditCost};
    return decision;
}

bool Billing::charge(const QString &userId, qint64 transcriptionId, const QString &mode, double seconds,
                     const QString &text, const QDateTime &now) const
{
    // The billed whole seconds are recorded even when blank text makes the credits zero.
    const double whole = std::isfinite(seconds) && seconds > 1 ? std::ceil(seconds) : 1;
    const qint64 credits = text.trimmed().isEmpty() ? 0 : creditCost(mode, seconds);
    return m_db.billing().recordCharge(transcriptionId, userId, now, mode, static_cast<qint64>(whole), credits);
}

const Billing::Plan &Billing::effectivePlan(const UserRecord &user, const QDateTime &now) const
{
    return *entitlement(user, now).plan;
}

qint64 Billing::pendingUploadLimit(const UserRecord &user, const QDateTime &now) const
{
    const QJsonValue forced = user.flags.value(QStringLiteral("pending_upload_limit_bytes"));
    // Any JSON number in the flag overrides the plan's limit; other values are ignored.
    if (forced.isDouble())
        return forced.toInteger();
    return effectivePlan(user, now).pendingUploadLimit;
}

RetentionDays Billing::retention(const UserRecord &user, const QDateTime &now) const
{
    const Plan &current = effectivePlan(user, now);
    const RetentionDays chosen =
        m_db.retention().chosen(user.id).value_or(RetentionDays{defaultAudioDays, defaultTextDays});
    // Each chosen value is clamped to the plan's range. The default of 7 audio days stays 7 on the
    // free plan, but a choice of 30 becomes 14.
    return {qBound(current.audioDays.min, chosen.audio, current.audioDays.max),
            qBound(current.textDays.min, chosen.text, current.textDays.max)};
}

QString Billing::checkoutUrl(const UserRecord &user, const Plan &plan) const
{
    // One fixed product variant per plan, as the provider's store would have.
    const QString variant =
        QUuid::createUuidV5(QUuid(), QStringLiteral("tindrel-variant-") + plan.code).toString(QUuid::WithoutBraces);
    QUrl url(QStringLiteral("https://tindrel.") + m_providerDomain + QStringLiteral("/checkout/buy/") + variant);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("checkout[custom][user_id]"), user.id);
    query.addQueryItem(QStringLiteral("checkout[custom][plan]"), plan.code);
    query.addQueryItem(QStringLiteral("checkout[email]"), user.email);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString Billing::portalUrl(const UserRecord &user, const QDateTime &now) const
{
    // The link expires one hour after `now`, in epoch seconds.
    const QString expires = QString::number(now.addSecs(qint64{60} * 60).toSecsSinceEpoch());
    // HMAC-SHA256 over "portal:<user id>:<expires>" with the signing secret, sent hex-encoded.
    // Whatever verifies the link must rebuild exactly this string.
    const QByteArray signature = QMessageAuthenticationCode::hash(("portal:" + user.id + u':' + expires).toUtf8(),
                                                                  m_signingSecret, QCryptographicHash::Sha256);
    QUrl url(QStringLiteral("https://tindrel.") + m_providerDomain + QStringLiteral("/billing"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user_id"), user.id);
    query.addQueryItem(QStringLiteral("expires"), expires);
    query.addQueryItem(QStringLiteral("signature"), QString::fromLatin1(signature.toHex()));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace tindrel::localbackend
