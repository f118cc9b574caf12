/*
 * Receives signed subscription events from the billing provider and turns each into the named
 * user's stored subscription record. handle checks the method, the size and the X-Signature HMAC
 * before it parses anything. It then picks an event id, which is the provider's id or else the
 * SHA-256 of the body, and passes the parsed object to apply. apply acknowledges unhandled event
 * names, unknown users and already recorded event ids without changing anything. Otherwise it
 * derives plan, period and status from the event and the existing record, then writes the event id
 * and the record in one transaction. signedDelivery builds a request with the same shape and
 * signature that handle accepts.
 */
#include "BillingWebhook.h"

#include "BackendContext.h"
#include "Billing.h"
#include "Secrets.h"
#include "Timestamp.h"
#include "db/Database.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace tindrel::localbackend {
namespace {

const QString component = QStringLiteral("LocalBackend");

// Error replies share the body shape {"error": code, "message": text} under the given HTTP status.
HttpReply refusal(int status, const char *code, const QString &message)
{
    return HttpReply::json(status, QJsonObject{{"error", code}, {"message", message}});
}

// Every delivery that passes the checks gets a 200 with received true. applied tells whether the
// record changed, and reason, left out when empty, names why not, for example "duplicate_event".
HttpReply received(bool applied, const QString &reason = {})
{
    QJsonObject body{{"received", true}, {"applied", applied}};
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    return HttpReply::json(200, body);
}

// Reads one timestamp member of the event's attributes; callers fall back to a computed period end
// when this gives no value.
std::optional<QDateTime> timeMember(const QJsonObject &attributes, const char *name)
{
    return parseTimestamp(attributes.value(QLatin1String(name)).toString());
}

} // namespace

// Hex of the HMAC-SHA256 over the exact body bytes, lowercase as toHex writes it; handle
// lowercases the sent header so uppercase hex still matches.
QByteArray BillingWebhook::signature(const QByteArray &body, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}

// Builds a delivery in the shape handle and apply read: meta carries the name, the id and
// custom_data (user_id, plus plan when one is given), and data carries the subscription with a
// status derived from the event name. For example, "subscription_payment_failed" gets status
// "past_due".
HttpRequest BillingWebhook::signedDelivery(const QString &eventName, const QString &eventId, const QString &userId,
                                           const QString &plan, const QJsonObject &attributes, const QByteArray &secret)
{
    QJsonObject custom{{"user_id", userId}};
    if (!plan.isEmpty())
        custom.insert(QStringLiteral("plan"), plan);
    QJsonObject attrs{{"status", eventName == QLatin1String("subscription_cancelled")        ? "cancelled"
                                 : eventName == QLatin1String("subscription_expired")        ? "expired"
                                 : eventName == QLatin1String("subscription_payment_failed") ? "past_due"
                                                                                             : "active"}};
    // insert replaces existing keys, so the caller's attributes override the derived status.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        attrs.insert(it.key(), it.value());
    const QJsonObject event{
        {"meta", QJsonObject{{"event_name", eventName}, {"event_id", eventId}, {"custom_data", custom}}},
        {"data", QJsonObject{{"type", "subscriptions"}, {"id", "sub_" + userId.left(8)}, {"attributes", attrs}}}};
    HttpRequest request;
    request.method = "POST";
    request.path = path;
    // The signature below covers these exact compact bytes, so any reformatting of the body
    // afterwards would fail verification.
    request.body = QJsonDocument(event).toJson(QJsonDocument::Compact);
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Event-Name", eventName.toUtf8()},
                       {"X-Signature", signature(request.body, secret)}};
    return request;
}

HttpReply BillingWebhook::tooLarge()
{
    return refusal(413, "payload_too_large", QStringLiteral("The event body is too large"));
}

HttpReply BillingWebhook::handle(const HttpRequest &request)
{
    if (request.method != "POST")
        return refusal(405, "method_not_allowed", QStringLiteral("Use POST"));
    // Size first: nothing is hashed or parsed for a body no provider would send.
    if (request.body.size() > maxBodyBytes)
        return tooLarge();
    // Trimmed and lowercased so surrounding space or uppercase hex still compares equal to the
    // computed lowercase hex; an absent header reads as empty and is refused as missing.
    const QByteArray sent = request.header("x-signature").trimmed().toLower();
    if (sent.isEmpty())
        return refusal(401, "missing_signature", QStringLiteral("X-Signature is required"));
    // Compared against the HMAC of the raw received bytes under the current signing secret, before
    // any JSON is parsed; a mismatch is logged and refused with 401.
    if (!constantTimeEquals(sent, signature(request.body, m_context.billing->signingSecret()))) {
        logLine(component, QStringLiteral("Billing webhook refused: the signature does not match"));
        return refusal(401, "invalid_signature", QStringLiteral("The signature does not match the body"));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // Valid JSON that is an array or a scalar is refused as well, because apply reads only object
    // members.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refusal(400, "invalid_payload", QStringLiteral("The event is not a JSON object"));
    const QJsonObject meta = document.object().value(QStringLiteral("meta")).toObject();
    // Without an id from the provider the body itself identifies a redelivery.
    QString eventId = meta.value(QStringLiteral("event_id")).toString();
    if (eventId.isEmpty())
        eventId = QString::fromLatin1(QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex());
    return apply(document.object(), eventId);
}

// Applies one verified event; eventId is the key that makes a repeated delivery change nothing.
HttpReply BillingWebhook::apply(const QJsonObject &event, const QString &eventId)
{
    const QJsonObject meta = event.value(QStringLiteral("meta")).toObject();
    const QString name = meta.value(QStringLiteral("event_name")).toString();
    const QJsonObject custom = meta.value(QStringLiteral("custom_data")).toObject();
    const QJsonObject data = event.value(QStringLiteral("data")).toObject();
    const QJsonObject attributes = data.value(QStringLiteral("attributes")).toObject();
    const QString userId = custom.value(QStringLiteral("user_id")).toString();
    if (name.isEmpty() || userId.isEmpty())
        return refusal(400, "invalid_payload",
                       QStringLiteral("meta.event_name and meta.custom_data.user_id are required"));

    static const QStringList handled{
        QStringLiteral("subscription_created"),       QStringLiteral("subscription_updated"),
        QStringLiteral("subscription_resumed"),       QStringLiteral("subscription_cancelled"),
        QStringLiteral("subscription_expired"),       QStringLiteral("subscription_payment_success"),
        QStringLiteral("subscription_payment_failed")};
    // Valid but unhandled event names are acknowledged with applied false rather than refused, so
    // they are not reported as errors.
    if (!handled.contains(name))
        return received(false, QStringLiteral("ignored_event"));

    Database &db = *m_context.db;
    const auto user = db.users().byId(userId);
    if (!user) {
        logLine(component, QStringLiteral("Billing webhook %1 names no known account").arg(name));
        return received(false, QStringLiteral("unknown_user"));
    }
    // The duplicate check comes after the user lookup, so a redelivery for a removed account
    // reports unknown_user rather than duplicate_event.
    if (db.billing().hasEvent(eventId))
        return received(false, QStringLiteral("duplicate_event"));

    const QDateTime now = m_context.now();
    const auto existing = db.billing().subscription(userId);
    // Starting from the stored record carries over the fields this event does not set, such as
    // startedAt and revokedReason; a first event starts from a default record.
    SubscriptionRecord record = existing.value_or(SubscriptionRecord{});
    record.userId = userId;
    record.updatedAt = now;
    // The event's plan wins; without one, the stored plan is kept.
    const QString planCode = custom.value(QStringLiteral("plan")).toString(existing ? existing->plan : QString());
    const Billing::Plan *plan = Billing::plan(planCode);
    // This refusal comes before anything is written, so the event id stays unrecorded and a
    // corrected delivery with the same id can still apply.
    if (!plan || !plan->paid)
        return refusal(400, "unknown_plan", QStringLiteral("The event names no paid plan"));
    // At least one month per period, so a plan whose billingMonths is 0 still gets a one-month
    // period end.
    const int months = qMax(1, plan->billingMonths);
    // True only when a stored record exists and its plan is known and paid.
    const bool wasPaid = existing && Billing::plan(existing->plan) && Billing::plan(existing->plan)->paid;
    const QString status = attributes.value(QStringLiteral("status")).toString(QStringLiteral("active"));

    // Starts fresh when the event says created, when there was no paid plan before, or when the
    // stored subscription had expired; otherwise startedAt keeps its value and periods continue
    // from the first start. !wasPaid is tested before existing is dereferenced, so a missing
    // record never reaches the status test.
    if (name == QLatin1String("subscription_created") || !wasPaid || existing->status == QLatin1String("expired")) {
        // A new subscription: its periods start now.
        record.startedAt = now;
        record.creditsTotal.reset();
    }
    record.plan = plan->code;
    // Keeps the stored provider id when the event carries none.
    record.providerSubscriptionId = data.value(QStringLiteral("id")).toString(record.providerSubscriptionId);
    // End of the current period counted from startedAt in steps of months; it is used when the
    // event gives no explicit date.
    const QDateTime periodEnd = Billing::monthlyPeriod(record.startedAt, now, months).second;

    // The event name or the attribute status selects the branch, tested in this order: cancelled,
    // expired, past_due, else active. For example, subscription_updated with status "cancelled"
    // takes this first branch.
    if (name == QLatin1String("subscription_cancelled") || status == QLatin1String("cancelled")) {
        record.status = QStringLiteral("cancelled");
        record.renews = false;
        // Access lasts until ends_at, or until the current period end when that member is missing
        // or gives no time.
        record.paidThroughAt = timeMember(attributes, "ends_at").value_or(periodEnd);
        record.accessEndsAt = record.paidThroughAt;
    } else if (name == QLatin1String("subscription_expired") || status == QLatin1String("expired")) {
        record.status = QStringLiteral("expired");
        record.renews = false;
        // Expiry ends access at this moment; paidThroughAt keeps its previous value.
        record.accessEndsAt = now;
        record.revokedReason = QStringLiteral("subscription_expired");
    } else if (name == QLatin1String("subscription_payment_failed") || status == QLatin1String("past_due")) {
        record.status = QStringLiteral("past_due");
        record.renews = true;
        record.paidThroughAt = timeMember(attributes, "renews_at").value_or(periodEnd);
        // A failed payment still expects renewal, so any access end is cleared.
        record.accessEndsAt.reset();
    } else {
        record.status = QStringLiteral("active");
        record.renews = true;
        record.paidThroughAt = timeMember(attributes, "renews_at").value_or(periodEnd);
        record.accessEndsAt.reset();
        // Only this branch clears revokedReason, so a subscription that becomes active again after
        // expiry loses its old reason.
        record.revokedReason.clear();
    }

    // Event id and record are written together: when either write fails, neither is kept, so a
    // later redelivery is not mistaken for a duplicate.
    const bool stored = db.transaction(
        [&] { return db.billing().recordEvent(eventId, userId, name, now) && db.billing().saveSubscription(record); });
    if (!stored)
        return refusal(500, "database_error", QStringLiteral("The event was not applied"));
    logLine(component,
            QStringLiteral("Billing event %1 applied: plan %2, status %3").arg(name, record.plan, record.status));
    return received(true);
}

} // namespace tindrel::localbackend
