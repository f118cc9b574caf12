// SubscriptionService over the backend client against a scripted server: what it decodes,
// which link it accepts, how each failure is reported, and what it sends.
#include "billing/SubscriptionService.h"
#include "billing/SubscriptionServiceError.h"
#include "billing/SupabaseSubscriptionBackend.h"
#include "core/BuildConfig.h"
#include "supabase/SupabaseClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include "../supabase/MemorySessionStorage.h"
#include "../supabase/SupabaseTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::ScriptedHttpServer;
using tindrel::test::ScriptedReply;
using Code = SubscriptionServiceError::Code;

namespace {

// The edge-function paths the scripted server answers; each test queues replies on one of these
// and reads back the requests sent to it.
const QByteArray entitlementPath = "/functions/v1/billing-entitlement";
const QByteArray checkoutPath = "/functions/v1/billing-checkout";
const QByteArray portalPath = "/functions/v1/billing-portal";
// The domain given to the service; accepted links use https and a host equal to it or ending in
// "." plus it.
const QString domain = QStringLiteral("billing.example");

} // namespace

// Declared so these types can serve as QTest data columns.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(std::optional<Code>)
Q_DECLARE_METATYPE(std::optional<QJsonObject>)

class TestSubscriptionService : public QObject {
    Q_OBJECT

    ScriptedHttpServer *m_server = nullptr;
    // Created in init and deleted in cleanup, so every test function and every data row gets a
    // fresh server, client and service.
    supabase::SupabaseClient *m_client = nullptr;
    SubscriptionService *m_service = nullptr;

    // Reduces an outcome to its SubscriptionServiceError code; gives nullopt when errorOf finds no
    // error of that type, including a success or an error of another type.
    template<typename T>
    static std::optional<Code> codeOf(const test::Outcome<T> &outcome)
    {
        const auto error = errorOf<SubscriptionServiceError>(outcome);
        return error ? std::optional<Code>(error->code()) : std::nullopt;
    }

private slots:
    // Runs before each test function and each data row.
    void init()
    {
        m_server = new ScriptedHttpServer;
        QVERIFY(m_server->listen());
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = 3s;
        // The anon key given here is the one decodesTheEntitlement expects in the apikey header.
        m_client = new supabase::SupabaseClient(QUrl(m_server->url()), "anon-key", options);
        m_service =
            new SubscriptionService(std::make_shared<SupabaseSubscriptionBackend>(&m_client->functions()), domain);
    }

    void cleanup()
    {
        delete m_service;
        delete m_client;
        // The service goes first, then the client whose functions it points to, then the server.
        delete m_server;
    }

    // Rows cover the required members status, credits_total, credits_used and is_unlimited;
    // optional members may be null and unknown members are ignored, but a missing or null required
    // member, a fractional credit count, a wrongly typed optional member or a non-JSON body all
    // fail.
    void decodesTheEntitlement_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("required members only")
            << QByteArray(R"({"status":"active","credits_total":1000,"credits_used":250,"is_unlimited":false})")
            << true;
        QTest::newRow("optional nulls and unknown members")
            << QByteArray(R"({"status":"free","plan_code":null,"entitled":null,"credits_total":60,)"
                          R"("credits_used":0,"is_unlimited":false,"extra":[1]})")
            << true;
        QTest::newRow("is_unlimited missing")
            << QByteArray(R"({"status":"active","credits_total":1000,"credits_used":250})") << false;
        QTest::newRow("credits_used null")
            << QByteArray(R"({"status":"active","credits_total":1,"credits_used":null,"is_unlimited":false})") << false;
        QTest::newRow("credits_total a fraction")
            << QByteArray(R"({"status":"active","credits_total":1.5,"credits_used":0,"is_unlimited":false})") << false;
        QTest::newRow("optional member of the wrong type")
            << QByteArray(R"({"status":"active","entitled":"yes","credits_total":1,"credits_used":0,)"
                          R"("is_unlimited":false})")
            << false;
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << false;
    }
    // A decoded body must equal what UserSubscription::decode gives for the same bytes; any body
    // that does not decode is reported as billingUnavailable. Either way the request must be a GET
    // with no query and the anon key.
    void decodesTheEntitlement()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        m_server->enqueue(entitlementPath, ScriptedReply::json(200, body));
        const auto outcome = test::run(m_service->fetchSubscription());
        if (decodes) {
            QVERIFY2(outcome.value.has_value(), qPrintable(test::errorText(outcome)));
            QCOMPARE(*outcome.value, *UserSubscription::decode(body));
        } else {
            QCOMPARE(codeOf(outcome), std::optional(Code::billingUnavailable));
        }
        // value(0) yields an empty request if none was recorded, so the method check fails instead
        // of the test crashing.
        const auto request = m_server->requests(entitlementPath).value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.query, QByteArray());
        QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
    }

    // Fixes the member order of encode: status, plan_code, entitled, credits_total, credits_used,
    // is_unlimited, entitlement_revoked_reason. isUnlimited is never set here yet appears as
    // false, and decoding the output gives back an equal object.
    void encodesInTheDocumentedOrder()
    {
        UserSubscription subscription;
        subscription.status = QStringLiteral("active");
        subscription.planCode = QStringLiteral("monthly");
        subscription.entitled = true;
        subscription.creditsTotal = 1000;
        subscription.creditsUsed = 3;
        subscription.entitlementRevokedReason = QStringLiteral("none");
        const QByteArray encoded = subscription.encode();
        QCOMPARE(encoded, QByteArray(R"({"status":"active","plan_code":"monthly","entitled":true,)"
                                     R"("credits_total":1000,"credits_used":3,"is_unlimited":false,)"
                                     R"("entitlement_revoked_reason":"none"})"));
        QCOMPARE(UserSubscription::decode(encoded), std::optional(subscription));
    }

    // Every failure of the three calls, and the text the page shows for it.
    void mapsFailures_data()
    {
        // Each row gives the server's reply, the code both calls must report and the description
        // checkout must show.
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("text");
        const QString unavailable = QStringLiteral("Billing is temporarily unavailable. Please try again.");
        QTest::newRow("409 active subscription")
            << ScriptedReply::json(409, R"({"error":"active_subscription_exists"})") << Code::activeSubscriptionExists
            << QStringLiteral(
                   "An active subscription already exists. Refresh your status, then manage it from this page.");
        QTest::newRow("404 not found") << ScriptedReply::json(404, R"({"error":"subscription_not_found"})")
                                       << Code::subscriptionNotFound
                                       << QStringLiteral("No paid subscription is available to manage yet.");
        // A 500 carrying subscription_not_found still maps to subscriptionNotFound, because the
        // error member is read before the status.
        QTest::newRow("the code decides, not the status")
            << ScriptedReply::json(500, R"({"error":"subscription_not_found"})") << Code::subscriptionNotFound
            << QStringLiteral("No paid subscription is available to manage yet.");
        QTest::newRow("500 HTML page") << ScriptedReply::text(500, "<html><title>Bad gateway</title></html>")
                                       << Code::billingUnavailable << unavailable;
        // Matching is case-sensitive: "Active_Subscription_Exists" is not the known code and falls
        // to billingUnavailable.
        QTest::newRow("other code") << ScriptedReply::json(409, R"({"error":"Active_Subscription_Exists"})")
                                    << Code::billingUnavailable << unavailable;
        // With the x-relay-error header even a known code is reported as billingUnavailable.
        QTest::newRow("relay error") << ScriptedReply::json(502, R"({"error":"subscription_not_found"})",
                                                            {{"x-relay-error", "true"}})
                                     << Code::billingUnavailable << unavailable;
        // A success whose body has no "url" member is billingUnavailable, not invalidBillingURL.
        QTest::newRow("2xx without url") << ScriptedReply::json(200, "{\"link\":\"https://billing.example/x\"}")
                                         << Code::billingUnavailable << unavailable;
        QTest::newRow("no answer") << ScriptedReply::dropConnection() << Code::billingUnavailable << unavailable;
    }
    // Both paths get the same reply queued twice; checkout and portal must report the same code,
    // and the description is checked on checkout.
    void mapsFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(Code, code);
        QFETCH(QString, text);
        for (const QByteArray &path : {checkoutPath, portalPath}) {
            m_server->enqueue(path, reply);
            m_server->enqueue(path, reply); // Qt resends once when a kept-alive connection drops
        }
        const auto checkout = test::run(m_service->createCheckoutURL(BillingPlan::yearly));
        QCOMPARE(codeOf(checkout), std::optional(code));
        QCOMPARE(errorOf<SubscriptionServiceError>(checkout)->description(), text);
        QCOMPARE(codeOf(test::run(m_service->createPortalURL())), std::optional(code));
    }

    // Rows for the host check: https in any case, the domain or a subdomain in any case, no user
    // information, and a parsable URL.
    void validatesLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the domain") << "https://billing.example/checkout/buy/1?x=1#f" << true;
        QTest::newRow("capital scheme, subdomain") << "HTTPS://store.billing.example/checkout/buy/A?b=C" << true;
        QTest::newRow("capital host") << "https://Store.Billing.Example/p" << true;
        QTest::newRow("plain http") << "http://store.billing.example/p" << false;
        // "evilbilling.example" ends with "billing.example" but neither equals it nor ends with
        // ".billing.example", so it is refused.
        QTest::newRow("domain as a suffix without the dot") << "https://evilbilling.example/p" << false;
        QTest::newRow("domain inside another host") << "https://billing.example.evil.test/p" << false;
        QTest::newRow("user information") << "https://user:pw@store.billing.example/p" << false;
        QTest::newRow("user name only") << "https://user@store.billing.example/p" << false;
        QTest::newRow("no scheme") << "store.billing.example/p" << false;
        QTest::newRow("no host") << "https:///p" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not a URL") << "https://bad host.billing.example/" << false;
    }
    // An accepted link keeps its path, query, fragment and host as sent; a refused one is reported
    // as invalidBillingURL.
    void validatesLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        // The link goes out as the "url" member of a 200 JSON reply.
        m_server->enqueue(checkoutPath, ScriptedReply::json(200, QJsonDocument(QJsonObject{{"url", link}}).toJson()));
        const auto outcome = test::run(m_service->createCheckoutURL(BillingPlan::monthly));
        if (accepted) {
            QVERIFY2(outcome.value.has_value(), qPrintable(test::errorText(outcome)));
            // Path, query and fragment exactly as sent.
            QCOMPARE(outcome.value->toString(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                     QUrl(link).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
            QCOMPARE(outcome.value->host(), QUrl(link).host());
        } else {
            QCOMPARE(codeOf(outcome), std::optional(Code::invalidBillingURL));
        }
    }

    // For each plan, checkout must be a POST whose body is exactly {"plan": rawValue(plan)}; the
    // portal is a POST too and its link comes back unchanged.
    void sendsThePlan()
    {
        for (BillingPlan plan : allBillingPlans()) {
            m_server->enqueue(checkoutPath, ScriptedReply::json(200, "{\"url\":\"https://billing.example/c\"}"));
            QVERIFY(test::run(m_service->createCheckoutURL(plan)).value);
            // Requests accumulate across iterations, so constLast picks the one sent in this
            // iteration.
            const auto request = m_server->requests(checkoutPath).constLast();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"plan", rawValue(plan)}}));
        }
        m_server->enqueue(portalPath, ScriptedReply::json(200, "{\"url\":\"https://billing.example/billing\"}"));
        QCOMPARE(test::run(m_service->createPortalURL()).get(), QUrl("https://billing.example/billing"));
        QCOMPARE(m_server->requests(portalPath).value(0).method, QByteArray("POST"));
    }

    // A page task cancelled while waiting gets a cancellation, even when the answer fails.
    void cancellationPassesThrough()
    {
        // The reply is held back 300 ms and the token is cancelled at 50 ms, so cancellation
        // arrives first; the outcome must be a CancelledError and not the failure the late 500
        // would map to.
        ScriptedReply slow = ScriptedReply::json(500, "{}");
        slow.delay = 300ms;
        m_server->enqueue(entitlementPath, slow);
        CancellationToken token;
        // The lambda cancels a copy of the token, so the test relies on that copy cancelling the
        // same wait as the token passed to fetchSubscription.
        QTimer::singleShot(50ms, [token] { token.cancel(); });
        const auto outcome = test::run(m_service->fetchSubscription(token));
        QVERIFY(errorOf<CancelledError>(outcome));
        QVERIFY(!errorOf<SubscriptionServiceError>(outcome));
    }

    // A configured domain is trimmed and lowercased, so " Pay.Example \n" becomes "pay.example";
    // an empty value, a missing key or no bundle falls back to build::billingProviderDomain.
    void domainComesFromTheBundle_data()
    {
        QTest::addColumn<std::optional<QJsonObject>>("bundle");
        QTest::addColumn<QString>("domain");
        const QString fallback = QString::fromLatin1(build::billingProviderDomain);
        QTest::newRow("configured") << std::optional(QJsonObject{{"BillingProviderDomain", " Pay.Example \n"}})
                                    << "pay.example";
        QTest::newRow("empty") << std::optional(QJsonObject{{"BillingProviderDomain", ""}}) << fallback;
        QTest::newRow("missing") << std::optional(QJsonObject{}) << fallback;
        QTest::newRow("no bundle") << std::optional<QJsonObject>() << fallback;
    }
    void domainComesFromTheBundle()
    {
        QFETCH(std::optional<QJsonObject>, bundle);
        QFETCH(QString, domain);
        QCOMPARE(SubscriptionService::providerDomainFrom(bundle), domain);
        // Whichever case applies, the resulting domain must not be empty.
        QVERIFY(!domain.isEmpty());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestSubscriptionService)
#include "tst_subscriptionservice.moc"
