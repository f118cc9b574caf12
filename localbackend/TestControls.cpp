/*
 * Test-only control endpoints for the local backend. handle() routes on sub-path and method to the
 * actions: queueing faults, reading or clearing a bounded log of recorded requests, queueing
 * transcripts, creating and removing users, seeding rows, setting flags and plans, delivering
 * signed billing events, moving the backend clock, copying the database or making it read-only,
 * and closing realtime connections. record() appends each request to the log with credentials
 * redacted. addFault() queues faults that takeFault() hands out to matching requests until each
 * one's count runs out. The log, the fault queue and the clock offset in the shared context are
 * the state that later requests see.
 */
#include "TestControls.h"

#include "AuthApi.h"
#include "BackendContext.h"
#include "Billing.h"
#include "BillingWebhook.h"
#include "DataRemoval.h"
#include "FunctionsApi.h"
#include "Timestamp.h"
#include "db/Database.h"
#include "supabase/HeaderList.h"

#include <QJsonDocument>
#include <QUuid>

namespace tindrel::localbackend {
namespace {

// The 400 reply these controls give for input they cannot use, with "bad_request" as the error and
// the reason as the message.
HttpReply badRequest(const QString &message)
{
    return HttpReply::json(400, QJsonObject{{"error", "bad_request"}, {"message", message}});
}

// Header values that are credentials are replaced; their presence and form stay visible.
QString redactedHeader(const QByteArray &name, const QByteArray &value)
{
    // Header names are compared lower-cased, so "Authorization" and "AUTHORIZATION" are both
    // caught.
    const QByteArray lower = name.toLower();
    if (lower == "authorization") {
        // For Authorization only the scheme survives: "Bearer abc" becomes "Bearer [redacted]",
        // while "Bearer" or "Bearer   " (no token after the space) becomes "Bearer " so a test can
        // tell that a token was missing.
        const qsizetype space = value.indexOf(' ');
        const QByteArray scheme = space < 0 ? value : value.left(space);
        const bool hasToken = space >= 0 && !value.mid(space + 1).trimmed().isEmpty();
        return QString::fromLatin1(scheme) + (hasToken ? QStringLiteral(" [redacted]") : QStringLiteral(" "));
    }
    // An empty credential stays empty rather than "[redacted]", so a blank key can still be told
    // apart from a real one.
    if (lower == "apikey" || lower == "cookie" || lower == "x-api-key" || lower == "x-tindrel-test-key")
        return value.isEmpty() ? QString() : QStringLiteral("[redacted]");
    return QString::fromUtf8(value);
}

// Field names are matched exactly and case-sensitively, at any depth of the body.
bool isSecretField(const QString &name)
{
    static const QStringList secret{QStringLiteral("password"), QStringLiteral("refresh_token"),
                                    QStringLiteral("access_token"), QStringLiteral("code_verifier"),
                                    QStringLiteral("auth_code")};
    return secret.contains(name);
}

// Walks objects and arrays recursively; a secret field's whole value is replaced even when it is
// an object or array, and scalars elsewhere pass through unchanged.
QJsonValue redactedJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = isSecretField(it.key()) ? QJsonValue(QStringLiteral("[redacted]")) : redactedJson(it.value());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(redactedJson(item));
        return array;
    }
    return value;
}

} // namespace

TestControls::TestControls(BackendContext &context, AuthApi &auth, FunctionsApi &functions, BillingWebhook &webhook)
    : m_context(context), m_auth(auth), m_functions(functions), m_webhook(webhook)
{}

// Each entry keeps the method, path, query, headers, body size and backend time; header names
// become lower-case keys, so a repeated header keeps only its last value.
void TestControls::record(const HttpRequest &request)
{
    QJsonObject headers;
    for (const auto &[name, value] : request.headers)
        headers.insert(QString::fromLatin1(name).toLower(), redactedHeader(name, value));
    QJsonObject query;
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded))
        query.insert(key, key == QLatin1String("apikey") || key == QLatin1String("token") ? QStringLiteral("[redacted]")
                                                                                          : value);
    QJsonObject entry{{"method", QString::fromLatin1(request.method)},
                      {"path", request.path},
                      {"query", query},
                      {"headers", headers},
                      {"body_size", request.body.size()},
                      {"time", isoTimestamp(m_context.now())}};
    // Bodies are kept only while small, so the log stays bounded (entries times this).
    constexpr qsizetype maxLoggedBody = qsizetype{16} * 1024;
    // A body over the limit is not parsed at all; a body that is not JSON gets neither "json" nor
    // "body_omitted", only its size.
    QJsonParseError error{};
    const QJsonDocument doc =
        request.body.size() <= maxLoggedBody ? QJsonDocument::fromJson(request.body, &error) : QJsonDocument();
    if (request.body.size() > maxLoggedBody)
        entry.insert(QStringLiteral("body_omitted"), true);
    else if (!request.body.isEmpty() && error.error == QJsonParseError::NoError)
        entry.insert(QStringLiteral("json"),
                     redactedJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array())));
    m_log.append(entry);
    // Keeps only the newest logCapacity entries by dropping the oldest first.
    while (m_log.size() > logCapacity)
        m_log.removeFirst();
}

std::optional<TestControls::Fault> TestControls::takeFault(const HttpRequest &request)
{
    // Faults are tried in the order they were added, and the first match wins.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        const bool pathMatches =
            fault.path.endsWith(u'*') ? request.path.startsWith(fault.path.chopped(1)) : request.path == fault.path;
        // An empty method matches every method.
        if (!pathMatches || (!fault.method.isEmpty() && fault.method != request.method))
            continue;
        // The copy is taken before the count drops, so a fault added with count 3 is returned for
        // three requests and removed on the third.
        Fault due = fault;
        if (--fault.remaining <= 0)
            m_faults.removeAt(i);
        return due;
    }
    return std::nullopt;
}

HttpReply TestControls::handle(const QString &subPath, const HttpRequest &request)
{
    const QByteArray &method = request.method;
    std::optional<QJsonObject> body;
    // Every POST must carry a JSON object, even to /sweep or an unknown path, so a bad POST body
    // gets 400 before any routing. Routes that test `body` therefore answer only POST.
    if (method == "POST") {
        QString error;
        body = request.jsonObject(&error);
        if (!body)
            return badRequest(QStringLiteral("JSON object expected: ") + error);
    }
    if (subPath == QLatin1String("/faults") && body)
        return addFault(*body);
    if (subPath == QLatin1String("/faults") && method == "DELETE") {
        m_faults.clear();
        return HttpReply::empty(204);
    }
    if (subPath == QLatin1String("/requests") && method == "GET")
        return HttpReply::json(200, QJsonObject{{"requests", m_log}});
    if (subPath == QLatin1String("/requests") && method == "DELETE") {
        m_log = QJsonArray();
        return HttpReply::empty(204);
    }
    if (subPath == QLatin1String("/transcripts") && body) {
        QStringList texts;
        for (const QJsonValue &value : body->value(QStringLiteral("texts")).toArray()) {
            if (!value.isString())
                return badRequest(QStringLiteral("texts must be strings"));
            texts.append(value.toString());
        }
        m_functions.queueTranscripts(texts, body->value(QStringLiteral("delay_ms")).toInt(0));
        return HttpReply::empty(204);
    }
    if (subPath == QLatin1String("/users") && body)
        return createUser(*body);
    if (subPath == QLatin1String("/users") && method == "DELETE") {
        QString error;
        // DELETE has no parsed body above, so the user to remove is read from the request here.
        const auto target = request.jsonObject(&error);
        if (!target)
            return badRequest(QStringLiteral("JSON object expected: ") + error);
        return removeUser(*target);
    }
    if (subPath == QLatin1String("/sweep") && method == "POST")
        return HttpReply::json(200, QJsonObject{{"removed", m_sweep ? m_sweep() : QJsonObject()}});
    if (subPath == QLatin1String("/transcriptions") && body)
        return seedTranscriptions(*body);
    if (subPath == QLatin1String("/user-flags") && body)
        return setFlags(*body);
    if (subPath == QLatin1String("/billing/plan") && body)
        return setPlan(*body);
    if (subPath == QLatin1String("/billing/event") && body)
        return sendBillingEvent(*body);
    if (subPath == QLatin1String("/clock") && body) {
        // The offset accumulates: two posts of 3600 move the clock two hours, a negative value
        // moves it back, and a body without advance_seconds adds 0 and just reports the clock.
        m_context.clockOffsetSeconds += body->value(QStringLiteral("advance_seconds")).toInteger();
        return HttpReply::json(
            200, QJsonObject{{"now", isoTimestamp(m_context.now())}, {"offset_seconds", m_context.clockOffsetSeconds}});
    }
    if (subPath == QLatin1String("/database/copy") && body) {
        const QString path = body->value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            return badRequest(QStringLiteral("path is required"));
        if (!m_context.db->copyTo(path))
            return HttpReply::json(500, QJsonObject{{"error", "failed"}, {"message", "Could not copy the database"}});
        return HttpReply::empty(204);
    }
    if (subPath == QLatin1String("/database") && body) {
        // A missing read_only counts as false, so posting {} makes the database writable.
        if (!m_context.db->setReadOnly(body->value(QStringLiteral("read_only")).toBool()))
            return HttpReply::json(500, QJsonObject{{"error", "failed"}, {"message", "Could not change the database"}});
        return HttpReply::empty(204);
    }
    if (subPath == QLatin1String("/realtime/disconnect") && method == "POST") {
        // Without a disconnect callback the reply reports 0 closed.
        const int closed = m_realtimeDisconnect ? m_realtimeDisconnect() : 0;
        return HttpReply::json(200, QJsonObject{{"closed", closed}});
    }
    // Reached for unknown sub-paths and for known ones used with a method they do not answer.
    return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "Unknown test control"}});
}

HttpReply TestControls::addFault(const QJsonObject &body)
{
    Fault fault;
    fault.path = body.value(QStringLiteral("path")).toString();
    if (fault.path.isEmpty())
        return badRequest(QStringLiteral("path is required"));
    // Upper-casing lets "get" match GET; a missing method stays empty and so matches every method.
    fault.method = body.value(QStringLiteral("method")).toString().toUpper().toLatin1();
    // A missing count means once, and 0 or negative counts are raised to 1.
    fault.remaining = qMax(1, body.value(QStringLiteral("count")).toInt(1));
    // The status is taken only when it is a number; otherwise the Fault's own default stands.
    if (body.value(QStringLiteral("status")).isDouble())
        fault.status = body.value(QStringLiteral("status")).toInt();
    const QJsonValue replyBody = body.value(QStringLiteral("body"));
    // A string body is sent as given in UTF-8; objects and arrays are sent as compact JSON; other
    // kinds leave the body empty.
    if (replyBody.isString())
        fault.body = replyBody.toString().toUtf8();
    else if (replyBody.isObject())
        fault.body = QJsonDocument(replyBody.toObject()).toJson(QJsonDocument::Compact);
    else if (replyBody.isArray())
        fault.body = QJsonDocument(replyBody.toArray()).toJson(QJsonDocument::Compact);
    const QJsonObject headers = body.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        fault.headers.append(qMakePair(it.key().toUtf8(), it.value().toString().toUtf8()));
    // Any body that is not a string, null or absent gets Content-Type application/json, unless
    // headerIndex finds a content-type among the given headers.
    if (!replyBody.isString() && !replyBody.isUndefined() && !replyBody.isNull()) {
        if (supabase::headerIndex(fault.headers, "content-type") < 0)
            fault.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    // The delay is clamped to 0..120000 ms: 500000 becomes 120000 and -5 becomes 0.
    fault.delayMs = qBound(0, body.value(QStringLiteral("delay_ms")).toInt(), 120000);
    fault.drop = body.value(QStringLiteral("drop")).toBool();
    m_faults.append(fault);
    return HttpReply::empty(204);
}

HttpReply TestControls::createUser(const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    QString id;
    // An empty password is refused here, before AuthApi is asked; the reply shows the email
    // lower-cased.
    if (password.isEmpty() || !m_auth.createUser(email, password, &id))
        return badRequest(QStringLiteral("Could not create this user (taken or invalid)"));
    return HttpReply::json(200, QJsonObject{{"id", id}, {"email", email.toLower()}});
}

std::optional<UserRecord> TestControls::findUser(const QJsonObject &body) const
{
    UserStore &users = m_context.db->users();
    // When user_id is present it decides, even if an email is also given.
    return body.contains(QStringLiteral("user_id")) ? users.byId(body.value(QStringLiteral("user_id")).toString())
                                                    : users.byEmail(body.value(QStringLiteral("email")).toString());
}

// Rows written straight into the tables (no audio objects), for tests and benchmarks that
// need a history of a given shape: explicit "rows", or "generate" many at a fixed spacing.
HttpReply TestControls::seedTranscriptions(const QJsonObject &body)
{
    const auto user = findUser(body);
    if (!user)
        return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "No such user"}});
    const QDateTime now = m_context.now();
    struct Seed {
        TranscriptionRecord row;
        bool deleted = false;
        bool failed = false;
    };
    QList<Seed> seeds;
    for (const QJsonValue &value : body.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject object = value.toObject();
        Seed seed;
        const auto createdAt = parseTimestamp(object.value(QStringLiteral("created_at")).toString());
        // Fails the whole request before anything is written, so no partial seeding happens from a
        // bad row.
        if (!createdAt)
            return badRequest(QStringLiteral("every row needs created_at"));
        seed.row.createdAt = *createdAt;
        // A text that is not a string leaves the row's default text; mode defaults to "fast".
        if (object.value(QStringLiteral("text")).isString())
            seed.row.text = object.value(QStringLiteral("text")).toString();
        seed.row.duration = object.value(QStringLiteral("duration")).toInteger();
        seed.row.mode = object.value(QStringLiteral("mode")).toString(QStringLiteral("fast"));
        seed.row.fileSize = object.value(QStringLiteral("file_size")).toInteger();
        seed.deleted = object.value(QStringLiteral("deleted")).toBool();
        seed.failed = object.value(QStringLiteral("failed")).toBool();
        seeds.append(seed);
    }
    const QJsonObject generate = body.value(QStringLiteral("generate")).toObject();
    const qint64 count = generate.value(QStringLiteral("count")).toInteger();
    // The count is checked even when there are no explicit rows, bounding a single request at a
    // million generated rows.
    if (count < 0 || count > 1'000'000)
        return badRequest(QStringLiteral("generate.count must be 0 to 1000000"));
    if (count > 0) {
        const auto firstAt = parseTimestamp(generate.value(QStringLiteral("first_at")).toString());
        const qint64 step = generate.value(QStringLiteral("step_seconds")).toInteger(60);
        QStringList texts;
        for (const QJsonValue &text : generate.value(QStringLiteral("texts")).toArray())
            texts.append(text.toString());
        if (!firstAt || texts.isEmpty())
            return badRequest(QStringLiteral("generate needs first_at and texts"));
        // Example with first_at T, step 60, texts ["a","b"]: row 3 is created at T+180 s with text
        // "b #3", duration 8, mode high_accuracy (every fourth row) and file size 128000.
        for (qint64 i = 0; i < count; ++i) {
            Seed seed;
            seed.row.createdAt = firstAt->addSecs(i * step);
            seed.row.text = texts.at(i % texts.size()) + QStringLiteral(" #") + QString::number(i);
            seed.row.duration = 5 + i % 60;
            seed.row.mode = i % 4 == 3 ? QStringLiteral("high_accuracy") : QStringLiteral("fast");
            seed.row.fileSize = 16'000 * seed.row.duration;
            seeds.append(seed);
        }
    }
    QJsonArray ids;
    Database &db = *m_context.db;
    // The lambda stops at the first failed write and returns false, which gives the 500 reply.
    const bool stored = db.transaction([&] {
        for (Seed &seed : seeds) {
            seed.row.userId = user->id;
            seed.row.status = QStringLiteral("completed");
            // A failed seed becomes a usage failure record, not a transcription row, so it gets no
            // id.
            if (seed.failed) {
                if (!db.usage().recordFailure(user->id, seed.row.createdAt, seed.row.mode, seed.row.duration,
                                              QStringLiteral("seeded")))
                    return false;
                continue;
            }
            const qint64 id = db.transcriptions().insert(seed.row);
            // Soft-deleted seeds are deleted at the backend's current time, so an advanced clock
            // applies to them.
            if (id == 0 || (seed.deleted && !db.transcriptions().softDelete(id, now)))
                return false;
            // Ids are reported only for explicit rows, so a generated history does not return up
            // to a million ids.
            if (count == 0)
                ids.append(id);
        }
        return true;
    });
    if (!stored)
        return HttpReply::json(500, QJsonObject{{"error", "failed"}, {"message", "Could not store the rows"}});
    // "inserted" counts every seed, including those stored as failures.
    return HttpReply::json(200, QJsonObject{{"inserted", seeds.size()}, {"ids", ids}});
}

HttpReply TestControls::removeUser(const QJsonObject &body)
{
    const auto user = findUser(body);
    if (!user)
        return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "No such user"}});
    if (!m_context.removal->removeUser(user->id))
        return HttpReply::json(500, QJsonObject{{"error", "failed"}, {"message", "Could not delete the user"}});
    return HttpReply::empty(204);
}

HttpReply TestControls::setFlags(const QJsonObject &body)
{
    auto user = findUser(body);
    if (!user)
        return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "No such user"}});
    QJsonObject flags = user->flags;
    const QJsonObject changes = body.value(QStringLiteral("flags")).toObject();
    // Changes merge into the existing flags: with {a:1,b:2} and changes {b:null,c:3} the result is
    // {a:1,c:3}, since null removes a key and other values replace it.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            flags.remove(it.key());
        else
            flags.insert(it.key(), it.value());
    }
    m_context.db->users().setFlags(user->id, flags);
    return HttpReply::json(200, QJsonObject{{"id", user->id}, {"flags", flags}});
}

// Puts the account on a plan directly, as if the provider had reported it; "credits_total"
// overrides the plan's credits per period (null: the plan's own).
HttpReply TestControls::setPlan(const QJsonObject &body)
{
    const auto user = findUser(body);
    if (!user)
        return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "No such user"}});
    const QDateTime now = m_context.now();
    SubscriptionRecord record = m_context.db->billing().subscription(user->id).value_or(SubscriptionRecord{});
    // An account without a subscription starts as an active free plan from now.
    if (record.userId.isEmpty()) {
        record.userId = user->id;
        record.plan = QStringLiteral("free");
        record.status = QStringLiteral("active");
        record.startedAt = now;
    }
    // Choosing a plan restarts it from now and clears paid-through, access-end and revocation, so
    // earlier billing state does not carry over.
    if (body.contains(QStringLiteral("plan"))) {
        const Billing::Plan *plan = Billing::plan(body.value(QStringLiteral("plan")).toString());
        if (!plan)
            return badRequest(QStringLiteral("plan must be free, monthly, yearly or unlimited"));
        record.plan = plan->code;
        record.status = QStringLiteral("active");
        // Only paid plans with a positive billing period renew.
        record.renews = plan->paid && plan->billingMonths > 0;
        record.startedAt = now;
        record.paidThroughAt.reset();
        record.accessEndsAt.reset();
        record.revokedReason.clear();
    }
    // An explicit status or renews is applied after the plan, so it overrides the plan's defaults.
    if (body.value(QStringLiteral("status")).isString())
        record.status = body.value(QStringLiteral("status")).toString();
    if (body.value(QStringLiteral("renews")).isBool())
        record.renews = body.value(QStringLiteral("renews")).toBool();
    const QJsonValue credits = body.value(QStringLiteral("credits_total"));
    // Null restores the plan's own credits, a number replaces them, and an absent key leaves the
    // stored value alone.
    if (credits.isNull())
        record.creditsTotal.reset();
    else if (credits.isDouble())
        record.creditsTotal = credits.toInteger();
    record.updatedAt = now;
    if (!m_context.db->billing().saveSubscription(record))
        return HttpReply::json(500, QJsonObject{{"error", "failed"}, {"message", "Could not store the plan"}});
    // The reply is the entitlement computed from the stored record at the same `now`.
    return HttpReply::json(200, m_context.billing->entitlement(*user, now).toJson());
}

// A provider event for the account, signed with the webhook secret and delivered to the
// webhook as the provider would: {"email" or "user_id", "event", "plan"?, "event_id"?,
// "attributes"?}. Answers what the webhook answered.
HttpReply TestControls::sendBillingEvent(const QJsonObject &body)
{
    const auto user = findUser(body);
    // A given user_id is used even when no such user exists, so events for unknown accounts can be
    // sent; only an unmatched email with no user_id gets 404.
    const QString userId = user ? user->id : body.value(QStringLiteral("user_id")).toString();
    if (userId.isEmpty())
        return HttpReply::json(404, QJsonObject{{"error", "not_found"}, {"message", "No such user"}});
    const QString event = body.value(QStringLiteral("event")).toString();
    if (event.isEmpty())
        return badRequest(QStringLiteral("event is required"));
    // Without event_id a fresh "evt_"-prefixed id is made, so repeated calls are separate events;
    // giving the same event_id twice repeats a delivery.
    const QString eventId = body.value(QStringLiteral("event_id"))
                                .toString(QStringLiteral("evt_") + QUuid::createUuid().toString(QUuid::Id128));
    return m_webhook.handle(BillingWebhook::signedDelivery(
        event, eventId, userId, body.value(QStringLiteral("plan")).toString(),
        body.value(QStringLiteral("attributes")).toObject(), m_context.billing->signingSecret()));
}

} // namespace tindrel::localbackend
