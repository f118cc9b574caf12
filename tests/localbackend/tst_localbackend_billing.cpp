// Plans, credits, billing links, the provider's webhook, retention and account deletion of
// the local backend, spoken to over HTTP as the app and the provider do. The refusals are
// checked through the client's own classification, so a change of shape on either side
// shows here.
#include "RealtimeClient.h"
#include "backend/TranscribeError.h"
#include "billing/SubscriptionService.h"
#include "billing/UserSubscription.h"
#include "support/BackendProcess.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

using namespace tindrel;
using namespace tindrel::test;

namespace {

// Runs the local backend with a webhook signing secret and a billing domain, then checks plans,
// credits, checkout and portal links, webhook deliveries, retention and account deletion through
// its HTTP endpoints. The class's helpers wrap the common paths. call reaches a function with a
// user's bearer token, and transcribe uploads audio and transcribes it. billingEvent changes a
// plan through the test control route without a signature, while webhook posts a raw signed
// delivery. advance moves the server clock and signs accounts in again. initTestCase must start
// the backend first; each slot makes its own accounts, but the clock is shared, so time advanced
// in one slot carries into later ones.
const QByteArray signingSecret = "billing-test-signing-secret";
const QString providerDomain = QStringLiteral("billing.test");
const QString webhookPath = QStringLiteral("/functions/v1/billing-webhook");
// Seconds in a day, since the clock control takes seconds; 32 * day is 2,764,800.
constexpr qint64 day = qint64{24} * 60 * 60;

// Serializes without whitespace, so the bytes signed are exactly the bytes posted.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Hex HMAC-SHA256 of the exact body under the secret the backend was started with; any changed
// byte, even one appended space, gives a different value.
QByteArray sign(const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, signingSecret, QCryptographicHash::Sha256).toHex();
}

// Builds a provider delivery: meta carries the event name, the event id a replay repeats, and
// custom_data with the user id and plan the webhook resolves; data is a subscription in the active
// state.
QByteArray providerEvent(const QString &name, const QString &eventId, const QString &userId,
                         const QString &plan = QStringLiteral("monthly"))
{
    return compact(
        {{"meta", QJsonObject{{"event_name", name},
                              {"event_id", eventId},
                              {"custom_data", QJsonObject{{"user_id", userId}, {"plan", plan}}}}},
         {"data",
          QJsonObject{{"type", "subscriptions"}, {"id", "sub_1"}, {"attributes", QJsonObject{{"status", "active"}}}}}});
}

// Feeds status, body and headers to the client's own error parser, so these checks fail if the
// server's refusal shape and the client's reading of it drift apart.
TranscribeError classified(const HttpResult &reply)
{
    return TranscribeError::fromReply(reply.body, reply.status, reply.headers);
}

} // namespace

// The backend process is built with the webhook secret and the billing domain whose links
// validatedBillingURL later accepts.
class TestLocalBackendBilling : public QObject {
    Q_OBJECT

    BackendProcess m_backend{{QStringLiteral("--billing-webhook-secret"), QString::fromLatin1(signingSecret),
                              QStringLiteral("--billing-domain"), providerDomain}};

    // Calls a function as the signed-in user; the method defaults to GET and the body to empty,
    // and the JSON content type is sent even then.
    HttpResult call(const QString &function, const QByteArray &token, const QByteArray &method = "GET",
                    const QByteArray &body = {})
    {
        return m_backend.send(method, QStringLiteral("/functions/v1/") + function, body,
                              {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
    }

    // Reads the account's plan and credits; a non-200 answer or a body UserSubscription cannot
    // decode ends the whole run with qFatal, since there is no value to return.
    UserSubscription entitlement(const TestAccount &account)
    {
        const HttpResult reply = call(QStringLiteral("billing-entitlement"), account.token);
        const auto decoded = UserSubscription::decode(reply.body);
        if (reply.status != 200 || !decoded)
            qFatal("billing-entitlement answered %d: %s", reply.status, reply.body.constData());
        return *decoded;
    }

    // Uploads a small recording and transcribes it in `mode` as `seconds` long.
    HttpResult transcribe(const TestAccount &account, const QString &mode, double seconds, QString *storeKey = nullptr)
    {
        // 2000 bytes of filler: the cost comes from the duration sent below, not from the audio,
        // so its content does not matter.
        const QByteArray audio(2000, 'a');
        const HttpResult slot = m_backend.function(QStringLiteral("transcribe"), account.token,
                                                   QJsonObject{{"action", "get_upload_url"},
                                                               {"filename", "take.m4a"},
                                                               {"file_size", audio.size()},
                                                               {"content_type", "audio/m4a"}});
        // A refused slot, such as a spent or over-limit account, becomes the result, so callers
        // see a refusal from either step.
        if (slot.status != 200)
            return slot;
        m_backend.send("PUT", slot.json().value("uploadUrl").toString(), audio,
                       {{"Content-Type", "audio/m4a"}, {"apikey", {}}});
        // Sets the text the next transcription yields; the retention tests later read it back as
        // the row's text.
        m_backend.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"spoken words"}}});
        if (storeKey)
            *storeKey = slot.json().value("storeKey").toString();
        // Cost follows the duration given here: in fast mode 2.5 seconds bills 3 credits.
        return m_backend.function(QStringLiteral("transcribe"), account.token,
                                  QJsonObject{{"action", "transcribe_stored"},
                                              {"file_key", slot.json().value("storeKey").toString()},
                                              {"duration", seconds},
                                              {"mode", mode}});
    }

    // Applies a plan event through the test control route, found by email and without a signature;
    // the signed path is exercised by webhook.
    HttpResult billingEvent(const TestAccount &account, const QString &name,
                            const QString &plan = QStringLiteral("monthly"))
    {
        return m_backend.control(QStringLiteral("/billing/event"),
                                 QJsonObject{{"email", account.email}, {"event", name}, {"plan", plan}});
    }

    // Moves the server's clock; the account signs in again, as its old token has expired.
    void advance(qint64 seconds, QList<TestAccount *> accounts)
    {
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", seconds}});
        // Pointers let the caller's own accounts receive the new tokens; the clock moved is the
        // whole server's, so every later slot runs at the advanced time.
        for (TestAccount *account : accounts)
            account->token = m_backend.signIn(account->email, tindrel::test::markedPassword)
                                 .value("access_token")
                                 .toString()
                                 .toUtf8();
    }

    HttpResult webhook(const QByteArray &body, const HeaderList &headers)
    {
        // Starts with the JSON content type and an empty apikey, then appends the case's headers,
        // so a case without X-Signature sends none.
        HeaderList all{{"Content-Type", "application/json"}, {"apikey", {}}};
        all += headers;
        return m_backend.send("POST", webhookPath, body, all);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // If initTestCase fails, Qt Test runs none of the other slots.
        QVERIFY2(m_backend.start(&error), qPrintable(error));
    }

    void newAccountsAreOnTheFreePlan()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("free"));
        const UserSubscription free = entitlement(account);
        QCOMPARE(free.status, QStringLiteral("free"));
        QCOMPARE(free.planCode, std::optional<QString>("free"));
        QCOMPARE(free.entitled, std::optional(false));
        // The free plan gives 600 credits per period, none used yet.
        QCOMPARE(free.creditsTotal, 600);
        QCOMPARE(free.creditsUsed, 0);
        QVERIFY(!free.isUnlimited);
        // Both period bounds are set even on the free plan.
        QVERIFY(free.creditPeriodStart && free.creditPeriodEnd);
    }

    // Each transcription costs its mode's rate per started second, until the credits of the
    // period are spent; the refusal is the one the client reads as "quota exceeded".
    void creditsRunOut()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("credits"));
        // Caps the period at 10 credits so the rounding can be traced: fast mode bills one credit
        // per started second.
        m_backend.control(QStringLiteral("/billing/plan"),
                          QJsonObject{{"email", account.email}, {"credits_total", 10}});
        QCOMPARE(transcribe(account, QStringLiteral("fast"), 2.5).status, 200); // 3 credits
        QCOMPARE(transcribe(account, QStringLiteral("fast"), 4.0).status, 200); // 4 credits
        QCOMPARE(entitlement(account).creditsUsed, 7);

        // 3.2 seconds rounds up to 4 credits, one more than the 3 left, so the request is refused
        // and nothing is billed, as the later total of 10 shows.
        const HttpResult tooLong = transcribe(account, QStringLiteral("fast"), 3.2); // needs 4, 3 left
        QCOMPARE(tooLong.status, 429);
        QCOMPARE(classified(tooLong), TranscribeError::quotaExceeded());
        // Exactly the 3 remaining credits is still allowed, bringing use to 10 of 10.
        QCOMPARE(transcribe(account, QStringLiteral("fast"), 3.0).status, 200);
        QCOMPARE(entitlement(account).creditsUsed, 10);
        // Spent: even asking for an upload slot is refused now.
        const HttpResult slot =
            m_backend.function(QStringLiteral("transcribe"), account.token,
                               QJsonObject{{"action", "get_upload_url"}, {"filename", "a.m4a"}, {"file_size", 100}});
        // With nothing left the refusal comes from get_upload_url itself, before any upload.
        QCOMPARE(classified(slot), TranscribeError::quotaExceeded());
    }

    // Announced but unused uploads count against the plan's pending bytes (100 MB free).
    void pendingUploadsHaveALimit()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("pending"));
        // Only announces an upload; nothing is sent, so every slot granted stays pending.
        auto slot = [&](qint64 bytes) {
            return m_backend.function(
                QStringLiteral("transcribe"), account.token,
                QJsonObject{{"action", "get_upload_url"}, {"filename", "a.m4a"}, {"file_size", bytes}});
        };
        constexpr qint64 megabytes40 = qint64{40} * 1024 * 1024;
        QCOMPARE(slot(megabytes40).status, 200);
        QCOMPARE(slot(megabytes40).status, 200);
        // 40 + 40 MiB are pending; another 40 would make 120 MiB, past the 100 MiB the free plan
        // holds.
        const HttpResult refused = slot(megabytes40);
        QCOMPARE(classified(refused),
                 TranscribeError::pendingUploadStorageLimit(refused.json().value("requestId").toString()));
        // 20 MiB brings the total to exactly 100 MiB, which is accepted, so the limit includes its
        // bound.
        QCOMPARE(slot(qint64{20} * 1024 * 1024).status, 200);
    }

    // A signed purchase event makes the user paid; the premium mode then works and costs
    // three credits a second.
    void purchaseUnlocksThePremiumMode()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("buyer"));
        // Free accounts are refused the premium mode with 403 before any credit is spent.
        const HttpResult refused = transcribe(account, QStringLiteral("high_accuracy"), 2);
        QCOMPARE(refused.status, 403);
        QCOMPARE(classified(refused),
                 TranscribeError::entitlementRequired(refused.json().value("requestId").toString()));

        // applied is true when the event changed the account.
        QCOMPARE(billingEvent(account, QStringLiteral("subscription_created")).json().value("applied").toBool(), true);
        const UserSubscription paid = entitlement(account);
        QCOMPARE(paid.status, QStringLiteral("active"));
        QCOMPARE(paid.planCode, std::optional<QString>("monthly"));
        QCOMPARE(paid.entitled, std::optional(true));
        QCOMPARE(paid.billingInterval, std::optional<QString>("month"));
        QVERIFY(paid.paidThroughAt);
        // The monthly plan gives 6000 credits for its period.
        QCOMPARE(paid.creditsTotal, 6000);

        QCOMPARE(transcribe(account, QStringLiteral("high_accuracy"), 2).status, 200);
        // Two seconds of high_accuracy at three credits a second: 2 × 3 = 6.
        QCOMPARE(entitlement(account).creditsUsed, 6);
    }

    // Deliveries the webhook must not act on: each is refused (or ignored) and the account's
    // plan stays as it was.
    void webhookRefusesWhatItCannotTrust()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("hook"));
        // A correctly formed purchase for this account; the cases below alter its signature or
        // replace it.
        const QByteArray body = providerEvent("subscription_created", "evt-hook-1", account.id);
        struct Case {
            const char *name;
            QByteArray body;
            HeaderList headers;
            int status;
            QString error;
        };
        const QByteArray notJson = "{not json";
        const QByteArray unknownPlan = providerEvent("subscription_created", "evt-hook-2", account.id, "weekly");
        // 10 MiB of spaces, signed correctly, so only its size can cause the 413.
        const QByteArray huge(qsizetype{10} * 1024 * 1024, ' ');
        // Each case names the expected status and error code; a signature over changed bytes or
        // under another secret counts as invalid, not missing.
        const QList<Case> cases{
            {"no signature", body, {}, 401, "missing_signature"},
            {"wrong signature", body, {{"X-Signature", sign(body + " ")}}, 401, "invalid_signature"},
            {"signature of another secret",
             body,
             {{"X-Signature", QMessageAuthenticationCode::hash(body, "other", QCryptographicHash::Sha256).toHex()}},
             401,
             "invalid_signature"},
            {"10 MB body", huge, {{"X-Signature", sign(huge)}}, 413, "payload_too_large"},
            {"signed but not JSON", notJson, {{"X-Signature", sign(notJson)}}, 400, "invalid_payload"},
            {"unknown plan", unknownPlan, {{"X-Signature", sign(unknownPlan)}}, 400, "unknown_plan"},
        };
        for (const Case &c : cases) {
            const HttpResult reply = webhook(c.body, c.headers);
            QVERIFY2(reply.status == c.status, c.name);
            QVERIFY2(reply.json().value("error").toString() == c.error, c.name);
            // No refusal may echo the signing secret in its body.
            QVERIFY2(!reply.body.contains(signingSecret), c.name);
        }
        // None of the refused deliveries changed the plan.
        QCOMPARE(entitlement(account).status, QStringLiteral("free"));

        // An event for an account that does not exist is taken and dropped.
        const QByteArray stranger =
            providerEvent("subscription_created", "evt-hook-3", QStringLiteral("00000000-0000-4000-8000-000000000000"));
        // An id with no account: answered 200 with reason unknown_user, acknowledged rather than
        // refused.
        const HttpResult ignored = webhook(stranger, {{"X-Signature", sign(stranger)}});
        QCOMPARE(ignored.status, 200);
        QCOMPARE(ignored.json().value("reason").toString(), QStringLiteral("unknown_user"));

        // The same event twice: applied once. A cancellation in between is not undone by
        // the replayed purchase.
        QCOMPARE(webhook(body, {{"X-Signature", sign(body)}}).json().value("applied").toBool(), true);
        const QByteArray cancel = providerEvent("subscription_cancelled", "evt-hook-4", account.id);
        QCOMPARE(webhook(cancel, {{"X-Signature", sign(cancel)}}).json().value("applied").toBool(), true);
        // The repeat carries evt-hook-1 again: it is answered 200 as duplicate_event and does not
        // restore the active state after the cancellation.
        const HttpResult replay = webhook(body, {{"X-Signature", sign(body)}});
        QCOMPARE(replay.status, 200);
        QCOMPARE(replay.json().value("reason").toString(), QStringLiteral("duplicate_event"));
        QCOMPARE(entitlement(account).status, QStringLiteral("cancelled"));
    }

    // Cancelled: access until the paid period ends, then the premium mode answers
    // "entitlement inactive" while the free allowance still serves the fast mode.
    void cancellationRunsToTheEndOfThePeriod()
    {
        TestAccount account = m_backend.newAccount(QStringLiteral("cancel"));
        billingEvent(account, QStringLiteral("subscription_created"));
        billingEvent(account, QStringLiteral("subscription_cancelled"));
        // Cancelled but still entitled: access continues until accessEndsAt.
        const UserSubscription cancelled = entitlement(account);
        QCOMPARE(cancelled.status, QStringLiteral("cancelled"));
        QCOMPARE(cancelled.entitled, std::optional(true));
        QVERIFY(cancelled.accessEndsAt);
        QCOMPARE(transcribe(account, QStringLiteral("high_accuracy"), 1).status, 200);

        // 32 days passes the end of the monthly period.
        advance(32 * day, {&account});
        const UserSubscription lapsed = entitlement(account);
        QCOMPARE(lapsed.status, QStringLiteral("expired"));
        QCOMPARE(lapsed.entitled, std::optional(false));
        // The plan code survives the lapse; status and entitlement change, and the reason is
        // recorded.
        QCOMPARE(lapsed.planCode, std::optional<QString>("monthly"));
        QCOMPARE(lapsed.entitlementRevokedReason, std::optional<QString>("subscription_expired"));
        const HttpResult inactive = transcribe(account, QStringLiteral("high_accuracy"), 1);
        QCOMPARE(classified(inactive),
                 TranscribeError::entitlementInactive(inactive.json().value("requestId").toString()));
        // Fast mode still runs on the free allowance after the lapse.
        QCOMPARE(transcribe(account, QStringLiteral("fast"), 1).status, 200);

        // A renewing subscription does not lapse; the provider's expiry event ends it.
        TestAccount renewing = m_backend.newAccount(QStringLiteral("renew"));
        billingEvent(renewing, QStringLiteral("subscription_created"), QStringLiteral("yearly"));
        // 40 days passes a month, but a renewing yearly subscription stays entitled until the
        // expiry event below.
        advance(40 * day, {&renewing});
        QCOMPARE(entitlement(renewing).entitled, std::optional(true));
        billingEvent(renewing, QStringLiteral("subscription_expired"), QStringLiteral("yearly"));
        // kind() compares only the case, as the request id is not read here.
        QCOMPARE(classified(transcribe(renewing, QStringLiteral("high_accuracy"), 1)).kind(),
                 TranscribeError::Case::entitlementInactive);
    }

    void checkoutAndPortalLinks()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("links"));
        // Without a subscription the portal has nothing to open and answers 404.
        const HttpResult noPortal = call(QStringLiteral("billing-portal"), account.token, "POST");
        QCOMPARE(noPortal.status, 404);
        QCOMPARE(noPortal.json().value("error").toString(), QStringLiteral("subscription_not_found"));

        const HttpResult checkout =
            call(QStringLiteral("billing-checkout"), account.token, "POST", compact({{"plan", "yearly"}}));
        QCOMPARE(checkout.status, 200);
        // The link must pass the client's own check against the domain the backend was started
        // with; an empty result fails the verify below with the body as message.
        const auto url =
            SubscriptionService::validatedBillingURL(checkout.json().value("url").toString(), providerDomain);
        QVERIFY2(url, checkout.body.constData());
        // The checkout link carries the account id in the same user_id field that providerEvent
        // puts in custom_data.
        QCOMPARE(QUrlQuery(*url).queryItemValue(QStringLiteral("checkout[custom][user_id]"), QUrl::FullyDecoded),
                 account.id);

        // An unknown plan, the free plan, a number for the plan and a form-encoded body are each
        // refused with 400.
        for (const QByteArray &bad : {QByteArray(R"({"plan":"weekly"})"), QByteArray(R"({"plan":"free"})"),
                                      QByteArray(R"({"plan":1})"), QByteArray("plan=monthly")}) {
            const HttpResult refused = call(QStringLiteral("billing-checkout"), account.token, "POST", bad);
            QVERIFY2(refused.status == 400, bad.constData());
        }

        billingEvent(account, QStringLiteral("subscription_created"));
        const HttpResult again =
            call(QStringLiteral("billing-checkout"), account.token, "POST", compact({{"plan", "monthly"}}));
        // With a subscription active a second checkout is refused with 409, while the portal now
        // opens.
        QCOMPARE(again.status, 409);
        QCOMPARE(again.json().value("error").toString(), QStringLiteral("active_subscription_exists"));
        const HttpResult portal = call(QStringLiteral("billing-portal"), account.token, "POST");
        QCOMPARE(portal.status, 200);
        QVERIFY(SubscriptionService::validatedBillingURL(portal.json().value("url").toString(), providerDomain));
    }

    void retentionSettingsStayWithinThePlan()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("keep"));
        const QJsonObject defaults = call(QStringLiteral("retention-settings"), account.token).json();
        // Free defaults: 7 days of audio, 90 of text; audio may be set from 1 to 14 days.
        QCOMPARE(defaults.value("settings").toObject(),
                 (QJsonObject{{"audioRetentionDays", 7}, {"textRetentionDays", 90}}));
        QCOMPARE(defaults.value("limits").toObject().value("audio").toObject(), (QJsonObject{{"min", 1}, {"max", 14}}));

        // Values out of range give invalid_retention: 15 and 0 lie outside 1–14 audio days, 181
        // exceeds the free text limit of 180. Wrong types, a missing field or a non-object give
        // invalid_request.
        const QList<QPair<QByteArray, QString>> refused{
            {R"({"audioRetentionDays":15,"textRetentionDays":30})", "invalid_retention"},
            {R"({"audioRetentionDays":0,"textRetentionDays":30})", "invalid_retention"},
            {R"({"audioRetentionDays":7,"textRetentionDays":181})", "invalid_retention"},
            {R"({"audioRetentionDays":7.5,"textRetentionDays":30})", "invalid_request"},
            {R"({"audioRetentionDays":"7","textRetentionDays":30})", "invalid_request"},
            {R"({"audioRetentionDays":7})", "invalid_request"},
            {"[7, 30]", "invalid_request"},
        };
        for (const auto &[body, code] : refused) {
            const HttpResult reply = call(QStringLiteral("retention-settings"), account.token, "PUT", body);
            QVERIFY2(reply.status == 400 && reply.json().value("error").toString() == code, body.constData());
        }
        // Refused updates leave the stored settings unchanged.
        QCOMPARE(call(QStringLiteral("retention-settings"), account.token).json(), defaults);

        // 30.0 is a whole number and is accepted, answered back as 30, while 7.5 above was
        // refused.
        const HttpResult saved = call(QStringLiteral("retention-settings"), account.token, "PUT",
                                      R"({"audioRetentionDays":3,"textRetentionDays":30.0})");
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.json().value("settings").toObject(),
                 (QJsonObject{{"audioRetentionDays", 3}, {"textRetentionDays", 30}}));
        // A paid plan allows more.
        billingEvent(account, QStringLiteral("subscription_created"));
        // 60 audio and 365 text days exceed the free limits of 14 and 180 and pass only because of
        // the paid plan.
        QCOMPARE(call(QStringLiteral("retention-settings"), account.token, "PUT",
                      R"({"audioRetentionDays":60,"textRetentionDays":365})")
                     .status,
                 200);
    }

    // The sweeper deletes audio past the audio days (storage and links) and keeps the text
    // until its own limit; another user's records are not touched.
    void retentionDeletesOldData()
    {
        TestAccount ada = m_backend.newAccount(QStringLiteral("ada"));
        TestAccount bob = m_backend.newAccount(QStringLiteral("bob"));
        // Ada keeps audio 7 days and text 10; Bob keeps the free maximum, 14 and 180.
        call(QStringLiteral("retention-settings"), ada.token, "PUT",
             R"({"audioRetentionDays":7,"textRetentionDays":10})");
        call(QStringLiteral("retention-settings"), bob.token, "PUT",
             R"({"audioRetentionDays":14,"textRetentionDays":180})");
        QString adaKey;
        QString bobKey;
        QCOMPARE(transcribe(ada, QStringLiteral("fast"), 1, &adaKey).status, 200);
        QCOMPARE(transcribe(bob, QStringLiteral("fast"), 1, &bobKey).status, 200);
        // Asks for a download link; 404 once the audio object is gone.
        auto presign = [this](const TestAccount &account, const QString &key) {
            return m_backend.send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + key, {},
                                  {{"Authorization", "Bearer " + account.token}});
        };
        // The first history row with deleted records included, so the deletion timestamps can be
        // read; each user has one row here.
        auto row = [this](const TestAccount &account) {
            return m_backend
                .function(QStringLiteral("history"), account.token,
                          QJsonObject{{"limit", 10}, {"offset", 0}, {"include_deleted", true}})
                .json()
                .value("data")
                .toArray()
                .first()
                .toObject();
        };

        // Day 8: past Ada's 7 audio days, inside her 10 text days and all of Bob's limits.
        advance(8 * day, {&ada, &bob});
        // Deletion happens only when the sweep runs, so it is triggered after each advance.
        m_backend.control(QStringLiteral("/sweep"), {});
        QCOMPARE(presign(ada, adaKey).status, 404);
        QVERIFY(!row(ada).value("audio_deleted_at").isNull());
        QCOMPARE(row(ada).value("text").toString(), QStringLiteral("spoken words"));
        QCOMPARE(presign(bob, bobKey).status, 200);

        // Day 11: past Ada's 10 text days, still inside Bob's 14 audio days.
        advance(3 * day, {&ada, &bob});
        m_backend.control(QStringLiteral("/sweep"), {});
        QVERIFY(row(ada).value("text").isNull());
        QVERIFY(!row(ada).value("text_deleted_at").isNull());
        QCOMPARE(row(bob).value("text").toString(), QStringLiteral("spoken words"));
        QCOMPARE(presign(bob, bobKey).status, 200);
    }

    void accountDeletion()
    {
        TestAccount ada = m_backend.newAccount(QStringLiteral("leaver"));
        const TestAccount bob = m_backend.newAccount(QStringLiteral("stayer"));
        QString adaKey;
        QString bobKey;
        QCOMPARE(transcribe(ada, QStringLiteral("fast"), 1, &adaKey).status, 200);
        QCOMPARE(transcribe(bob, QStringLiteral("fast"), 1, &bobKey).status, 200);
        const QString adaDownload =
            m_backend
                .send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + adaKey, {},
                      {{"Authorization", "Bearer " + ada.token}})
                .json()
                .value("url")
                .toString();
        // The direct download link works before any deletion attempt; it is checked again after
        // each step.
        QCOMPARE(m_backend.send("GET", adaDownload, {}, {{"apikey", {}}}).status, 200);
        // A separate session whose refresh token must stop working after deletion.
        const QJsonObject session = m_backend.signIn(ada.email, tindrel::test::markedPassword);

        // While a paid plan renews, nothing is deleted.
        billingEvent(ada, QStringLiteral("subscription_created"));
        // While the subscription renews, deletion is refused with 409 and the client is told to
        // open the billing portal.
        const HttpResult refused = call(QStringLiteral("delete-account"), ada.token, "POST");
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("subscription_cancellation_required"));
        QCOMPARE(refused.json().value("action").toString(), QStringLiteral("open_billing_portal"));
        // The refused request deleted nothing.
        QCOMPARE(m_backend.send("GET", adaDownload, {}, {{"apikey", {}}}).status, 200);

        RealtimeClient socket;
        // Joins Ada's realtime channel for transcription inserts, so deletion can be seen to drop
        // live connections too.
        QVERIFY(socket.open(m_backend.baseUrl(), m_backend.anonKey()));
        socket.send(QStringLiteral("realtime:transcriptions:user:") + ada.id, QStringLiteral("phx_join"),
                    QJsonObject{{"config", QJsonObject{{"postgres_changes",
                                                        QJsonArray{QJsonObject{{"event", "INSERT"},
                                                                               {"schema", "public"},
                                                                               {"table", "transcriptions"},
                                                                               {"filter", "user_id=eq." + ada.id}}}}}},
                                {"access_token", QString::fromLatin1(ada.token)}},
                    QStringLiteral("1"), QStringLiteral("1"));
        // Waits up to 5 seconds for the join reply, so the disconnect below follows the deletion.
        QVERIFY(socket.next(5000, QStringLiteral("phx_reply")));

        // Once cancelled, deletion is allowed.
        billingEvent(ada, QStringLiteral("subscription_cancelled"));
        const HttpResult deleted = call(QStringLiteral("delete-account"), ada.token, "POST");
        QCOMPARE(deleted.status, 200);
        // The open realtime socket is closed within 5 seconds.
        QVERIFY(socket.waitForDisconnect(5000));
        // Tokens, sessions and objects are gone at once.
        QCOMPARE(call(QStringLiteral("billing-entitlement"), ada.token).status, 401);
        const HttpResult refresh =
            m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                               QJsonObject{{"refresh_token", session.value("refresh_token").toString()}});
        // The earlier refresh token is refused with a client error.
        QVERIFY2(refresh.status >= 400 && refresh.status < 500, refresh.body.constData());
        QVERIFY(m_backend.send("GET", adaDownload, {}, {{"apikey", {}}}).status >= 400);
        // Signing in again yields no access token.
        QVERIFY(m_backend.signIn(ada.email, tindrel::test::markedPassword).value("access_token").toString().isEmpty());
        // The other user keeps everything.
        QCOMPARE(entitlement(bob).status, QStringLiteral("free"));
        const HttpResult bobLink =
            m_backend.send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + bobKey, {},
                           {{"Authorization", "Bearer " + bob.token}});
        // Bob's download link is still issued.
        QCOMPARE(bobLink.status, 200);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendBilling)
#include "tst_localbackend_billing.moc"
