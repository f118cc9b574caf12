// "retention-settings": how many days the caller's audio and texts are kept (GET), and the
// caller's choice within the plan's limits (PUT).

#include "Billing.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "db/Database.h"

#include "BackendContext.h"

#include <cmath>

namespace tindrel::localbackend {
namespace {

QJsonObject range(const Billing::Range &limit) { return {{"min", limit.min}, {"max", limit.max}}; }

QJsonObject reply(const FunctionCall &call)
{
    const QDateTime now = call.context().now();
    const Billing::Plan &plan = call.billing().effectivePlan(call.user(), now);
    const RetentionDays days = call.billing().retention(call.user(), now);
    return {{"settings", QJsonObject{{"audioRetentionDays", days.audio}, {"textRetentionDays", days.text}}},
            {"limits", QJsonObject{{"audio", range(plan.audioDays)}, {"text", range(plan.textDays)}}}};
}

// A JSON number that is a whole number of days (7 or 7.0, not 7.5 or "7").
std::optional<qint64> days(const QJsonObject &body, const char *name)
{
    const QJsonValue value = body.value(QLatin1String(name));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 1e9)
        return std::nullopt;
    return static_cast<qint64>(number);
}

void retentionSettings(const FunctionCall &call)
{
    if (call.request().method == "GET") {
        call.ok(reply(call));
        return;
    }
    QString parseError;
    const auto body = call.request().jsonObject(&parseError);
    if (!body) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid JSON body: ") + parseError);
        return;
    }
    const auto audio = days(*body, "audioRetentionDays");
    const auto text = days(*body, "textRetentionDays");
    if (!audio || !text) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("audioRetentionDays and textRetentionDays must be whole numbers of days"));
        return;
    }
    // Out-of-range values are refused, not clamped: the user would otherwise believe the
    // backend keeps (or deletes) their data on a schedule it does not follow.
    const QDateTime now = call.context().now();
    const Billing::Plan &plan = call.billing().effectivePlan(call.user(), now);
    const auto outside = [](qint64 value, const Billing::Range &limit) {
        return value < limit.min || value > limit.max;
    };
    if (outside(*audio, plan.audioDays) || outside(*text, plan.textDays)) {
        call.fail(400, QStringLiteral("invalid_retention"),
                  QStringLiteral("Your plan keeps audio for %1 to %2 days and texts for %3 to %4 days")
                      .arg(plan.audioDays.min)
                      .arg(plan.audioDays.max)
                      .arg(plan.textDays.min)
                      .arg(plan.textDays.max));
        return;
    }
    if (!call.db().retention().save(call.user().id, {*audio, *text}, now)) {
        call.fail(500, QStringLiteral("database_error"), QStringLiteral("The settings were not saved"));
        return;
    }
    call.ok(reply(call));
}

} // namespace

EdgeFunction retentionSettingsFunction()
{
    return {QStringLiteral("retention-settings"),
            {"GET", "PUT"},
            EdgeFunction::Body::None,
            qint64{16} * 1024,
            &retentionSettings};
}

} // namespace tindrel::localbackend
