// The subscription, retention and account services against the local backend: the main
// paths of each, and the backend's refusals as the services report them.
#include "auth/AuthService.h"
#include "backend/AccountService.h"
#include "backend/AccountServiceError.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "billing/SubscriptionService.h"
#include "billing/SubscriptionServiceError.h"
#include "billing/SupabaseSubscriptionBackend.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "supabase/SupabaseClient.h"
#include "support/MemoryKeychainStore.h"
#include "support/TestSupport.h"

#include "../supabase/MemorySessionStorage.h"
#include "../supabase/SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include <QUrlQuery>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::run;

namespace {

// Every account made by newAccount is created with this password and then signs in with it.
const QString password = tindrel::test::markedPassword;
// The same value goes to the backend as --billing-domain and to each SubscriptionService, so
// checkout links the backend builds can pass the service's host check; the first test expects
// their host to end with "." plus this domain.
const QString domain = QStringLiteral("billing.test");

// Installed as the log sink in initTestCase, so the services' log lines are discarded during the
// run.
void dropLog(const QString &) {}

// One signed-in user with its own client and the services built on it. The services hold pointers
// into client and auth, and members are destroyed in reverse order of declaration, so account,
// retention and subscriptions go before auth and client.
struct Account {
    QString email;
    // Read from the "id" member of the backend's reply to the user-creating control call.
    QString id;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<SubscriptionService> subscriptions;
    std::unique_ptr<RetentionSettingsService> retention;
    std::unique_ptr<AccountService> account;
};

} // namespace

class TestBillingBackend : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Set once by initTestCase from the result of starting the backend.
    bool m_serverUp = false;
    // Counts the accounts made so far; because the backend is started once for the whole run, this
    // keeps each email distinct across test functions.
    int m_accounts = 0;

    // Creates the user through a backend control call, builds a client and the services on it, and
    // returns only after the password sign-in has finished, so every service starts with a
    // session.
    std::unique_ptr<Account> newAccount()
    {
        auto account = std::make_unique<Account>();
        account->email = QStringLiteral("billing%1@example.com").arg(++m_accounts);
        account->id = m_backend.control("POST", "/users", {{"email", account->email}, {"password", password}})
                          .value("id")
                          .toString();
        supabase::SupabaseClientOptions options;
        // Each account gets its own session storage, so one account's session never reaches
        // another's client.
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        // Without automatic refresh the session changes only through calls the test makes.
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = 20s;
        account->client = std::make_unique<supabase::SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        // Settings for AuthService and the retention and account services, pointing them at the
        // same backend URL and anon key as the client.
        const QJsonObject bundle{{"SupabaseURL", m_backend.baseUrl()},
                                 {"SupabaseAnonKey", QString::fromLatin1(m_backend.anonKey())},
                                 {"CFBundleIdentifier", "app.tindrel.test"}};
        // One in-memory store serves as both primitives of the keychain item.
        auto keychain = std::make_shared<test::MemoryKeychainStore>();
        account->auth = std::make_unique<AuthService>(account->client->auth(),
                                                      KeychainItem::Primitives{keychain, keychain}, bundle);
        // Subscription calls travel through the client's functions interface; the domain decides
        // which checkout and portal hosts are accepted.
        account->subscriptions = std::make_unique<SubscriptionService>(
            std::make_shared<SupabaseSubscriptionBackend>(&account->client->functions()), domain);
        account->retention = std::make_unique<RetentionSettingsService>(account->auth.get(), bundle, 20s);
        account->account = std::make_unique<AccountService>(account->auth.get(), bundle, 20s);
        // Waiting on the result here means the services are used only after sign-in completes.
        run(account->client->auth().signInWithPassword(account->email, password)).get();
        return account;
    }

    // Has the backend act on a provider event named name for this account's email, always for the
    // monthly plan; "subscription_created" makes the account entitled, as the first test checks.
    void providerEvent(const Account &account, const QString &name)
    {
        m_backend.control("POST", "/billing/event", {{"email", account.email}, {"event", name}, {"plan", "monthly"}});
    }

private slots:
    // Runs once before all test functions; if the backend fails to start, m_serverUp stays false.
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("none"));
        setLogSink(dropLog);
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      QStringLiteral("--billing-domain"), domain});
    }

    // A new account is free and not entitled, has no portal, and gets an https checkout link under
    // the domain carrying the plan. After a created event it is entitled monthly, a second
    // checkout is refused, and the portal opens.
    void subscriptionFromFreeToPaid()
    {
        REQUIRE_SERVER();
        const auto ada = newAccount();
        const UserSubscription free = run(ada->subscriptions->fetchSubscription()).get();
        QCOMPARE(free.planCode, std::optional<QString>("free"));
        QCOMPARE(free.entitled, std::optional(false));

        // Before any payment there is nothing to manage, so the portal is refused with
        // subscriptionNotFound.
        const auto portal = run(ada->subscriptions->createPortalURL());
        QCOMPARE(errorOf<SubscriptionServiceError>(portal), SubscriptionServiceError::subscriptionNotFound());
        const QUrl checkout = run(ada->subscriptions->createCheckoutURL(BillingPlan::monthly)).get();
        QCOMPARE(checkout.scheme(), QStringLiteral("https"));
        QVERIFY(checkout.host().endsWith(u'.' + domain));
        // FullyDecoded so the bracketed key and the plan value compare as plain text whatever
        // encoding the link used.
        QCOMPARE(QUrlQuery(checkout).queryItemValue(QStringLiteral("checkout[custom][plan]"), QUrl::FullyDecoded),
                 QStringLiteral("monthly"));

        providerEvent(*ada, QStringLiteral("subscription_created"));
        const UserSubscription paid = run(ada->subscriptions->fetchSubscription()).get();
        QCOMPARE(paid.entitled, std::optional(true));
        QCOMPARE(paid.planCode, std::optional<QString>("monthly"));
        // Asking for yearly while monthly is active is refused; the plan asked for does not
        // matter.
        const auto second = run(ada->subscriptions->createCheckoutURL(BillingPlan::yearly));
        QCOMPARE(errorOf<SubscriptionServiceError>(second), SubscriptionServiceError::activeSubscriptionExists());
        QVERIFY(run(ada->subscriptions->createPortalURL()).value);
    }

    // A new account loads the defaults 7 and 90 with limits 1 to 14 and 1 to 180. Saving 14 and 1
    // stays inside both ranges and is stored. Saving 15 exceeds the first range's upper bound of
    // 14 and is refused.
    void retentionLoadAndSave()
    {
        REQUIRE_SERVER();
        const auto ada = newAccount();
        const MacRetentionSettingsResponseDTO loaded = run(ada->retention->load()).get();
        QCOMPARE(loaded.settings, (MacRetentionSettingsDTO{7, 90}));
        QCOMPARE(loaded.limits, std::optional(MacRetentionLimitsDTO{{1, 14}, {1, 180}}));
        const MacRetentionSettingsResponseDTO saved = run(ada->retention->save(14, 1)).get();
        QCOMPARE(saved.settings, (MacRetentionSettingsDTO{14, 1}));
        // Outside the plan's limits: refused, and the stored values stay.
        const auto refused = run(ada->retention->save(15, 1));
        QCOMPARE(errorOf<MacRetentionSettingsServiceError>(refused),
                 MacRetentionSettingsServiceError::httpError(400, QStringLiteral("request_failed")));
        // Reloading shows 14 and 1, so the refused save left nothing behind.
        QCOMPARE(run(ada->retention->load()).get().settings, (MacRetentionSettingsDTO{14, 1}));
    }

    // Deletion is refused while a subscription is active and allowed once it is cancelled;
    // afterwards both the client session and the backend's own record of the user are gone.
    void accountDeletionAfterCancelling()
    {
        REQUIRE_SERVER();
        const auto ada = newAccount();
        providerEvent(*ada, QStringLiteral("subscription_created"));
        const auto refused = run(ada->account->deleteAccount());
        QCOMPARE(errorOf<AccountServiceError>(refused), AccountServiceError::cancellationRequired());

        providerEvent(*ada, QStringLiteral("subscription_cancelled"));
        const auto deleted = run(ada->account->deleteAccount());
        // On failure the message carries the error text of the deletion outcome.
        QVERIFY2(deleted.finished && !deleted.error, qPrintable(test::errorText(deleted)));
        // The deleted account's session no longer opens anything.
        const auto afterwards = run(ada->retention->load());
        QVERIFY(afterwards.error);
        // The control call checks on the backend side that no billing plan remains for the deleted
        // email.
        QVERIFY(m_backend.control("POST", "/billing/plan", {{"email", ada->email}}).value("error").toString()
                == QStringLiteral("not_found"));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestBillingBackend)
#include "tst_billingbackend.moc"
