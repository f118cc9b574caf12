// The billing page on the offscreen platform against the local backend: a free account, the
// checkout link in a test browser, the provider's signed webhook, the refresh on returning to
// the application, racing and failing refreshes, the portal without a subscription, replies
// the page must refuse, and a burst of clicks.
#include "app/AppState.h"
#include "auth/AuthService.h"
#include "auth/XdgOAuthDesktopIntegration.h"
#include "backend/AccountService.h"
#include "backend/RetentionSettingsService.h"
#include "billing/SubscriptionService.h"
#include "billing/SubscriptionServiceError.h"
#include "billing/SupabaseSubscriptionBackend.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/MemoryPreferences.h"
#include "supabase/SupabaseClient.h"
#include "ui/SettingsScreen.h"
#include "ui/SubscriptionView.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacSectionLabel.h"

#include "../supabase/MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"
#include "support/MemoryKeychainStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::run;

namespace {

// One password serves every account created by newAccount.
const QString password = tindrel::test::markedPassword;
// Passed to the backend and to each SubscriptionService. Accepted links must be https on a host
// ending in "." plus this domain.
const QString domain = QStringLiteral("billing.test");
// Given to the backend as its webhook secret, so signedWebhook's HMAC matches what the backend
// checks.
const QByteArray signingSecret = "subscription-view-signing-secret";
// The fault and requestsTo helpers match paths exactly, so these must be the same strings the
// backend logs.
const QString entitlementPath = QStringLiteral("/functions/v1/billing-entitlement");
const QString checkoutPath = QStringLiteral("/functions/v1/billing-checkout");
const QString portalPath = QStringLiteral("/functions/v1/billing-portal");
// The generic message shown when a billing reply is a server failure or is not readable as JSON.
const QString unavailable = QStringLiteral("Billing is temporarily unavailable. Please try again.");
// Shown when a checkout or portal reply holds a link the page refuses to open.
const QString invalidLink = QStringLiteral("The billing provider returned an invalid link.");

void dropLog(const QString &) {}

// The webhook is signed over these exact bytes, so the body is serialized once and that one array
// is both signed and sent.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A browser that writes each URL it is given as one line of a file.
struct TestBrowser {
    // Holds the XDG directories, the browser script and the "opened" file. All of it goes away
    // with the struct.
    QTemporaryDir root;
    std::shared_ptr<XdgOAuthDesktopIntegration> desktop;

    // The environment confines XDG lookups to the temporary directory, drops the desktop name, and
    // points BROWSER at a script that appends its first argument to "opened".
    TestBrowser()
    {
        XdgOAuthDesktopIntegration::Options options;
        options.desktopEntryId = QStringLiteral("app.tindrel.test.desktop");
        options.executable = QStringLiteral("/bin/true");
        for (const char *dir : {"data", "config", "system", "bin"})
            QDir(root.path()).mkpath(QLatin1String(dir));
        QProcessEnvironment &env = options.environment;
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_DATA_DIRS", root.filePath("system"));
        env.remove("XDG_CURRENT_DESKTOP");
        env.insert("BROWSER", root.filePath("bin/browser"));
        QFile script(root.filePath("bin/browser"));
        script.open(QIODevice::WriteOnly);
        // printf '%s\n' writes the URL as it is, one per line, and >> keeps the earlier ones.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + root.filePath("opened") + "\"\n").toUtf8());
        script.close();
        // The script gets the owner-execute bit, because it is run as BROWSER.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        desktop = std::make_shared<XdgOAuthDesktopIntegration>(options);
    }

    // With no "opened" file, nothing was opened, so the result is empty. SkipEmptyParts drops the
    // piece after the final newline.
    QStringList opened() const
    {
        QFile file(root.filePath("opened"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// The service is built on the client's functions and is declared after the client, so it is
// destroyed first.
struct Account {
    QString email;
    QString id;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SubscriptionService> service;
};

} // namespace

class TestSubscriptionView : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend{{QStringLiteral("--billing-webhook-secret"),
                                             QString::fromLatin1(signingSecret), QStringLiteral("--billing-domain"),
                                             domain}};
    bool m_serverUp = false;
    int m_accounts = 0;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<TestBrowser> m_browser;
    // Owned by the test: it is deleted in cleanup, or earlier by a test that removes the page
    // itself.
    SubscriptionView *m_view = nullptr;
    // Every URL the page hands to openUrl, such as the mailto link, which does not go through the
    // browser.
    QList<QUrl> m_mails;
    // How many times the page's back callback ran.
    int m_backs = 0;

    // Creates the user through the control endpoint, keeping its id for the webhook. It then signs
    // in on a client with in-memory sessions, no automatic token refresh and a 20 s request
    // timeout.
    std::unique_ptr<Account> newAccount()
    {
        auto account = std::make_unique<Account>();
        account->email = QStringLiteral("page%1@example.com").arg(++m_accounts);
        account->id = m_backend.control("POST", "/users", {{"email", account->email}, {"password", password}})
                          .value("id")
                          .toString();
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = 20s;
        account->client = std::make_unique<supabase::SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        account->service = std::make_unique<SubscriptionService>(
            std::make_shared<SupabaseSubscriptionBackend>(&account->client->functions()), domain);
        run(account->client->auth().signInWithPassword(account->email, password)).get();
        return account;
    }

    // The page for the current account, shown, so it starts its first load.
    void openPage(bool waitForStatus = true)
    {
        SubscriptionViewModel::Dependencies dependencies;
        dependencies.service = m_account->service.get();
        dependencies.desktop = m_browser->desktop;
        dependencies.openUrl = [this](const QUrl &url) { m_mails << url; };
        dependencies.supportAddress = QStringLiteral("billing@tindrel.app");
        // The page calls the first argument on Back. Showing it starts the first status load.
        m_view = new SubscriptionView([this] { ++m_backs; }, std::move(dependencies));
        m_view->resize(940, 900);
        m_view->show();
        if (waitForStatus)
            QVERIFY(waitIdle());
    }

    SubscriptionViewModel &model() const { return m_view->viewModel(); }
    bool waitIdle(int ms = 10000)
    {
        // Idle means no status load and no action running at the same time.
        return QTest::qWaitFor([this] { return !model().isLoading() && !model().activeAction(); }, ms);
    }

    template<typename T>
    T *child(const char *name) const
    {
        return m_view->findChild<T *>(QLatin1StringView(name));
    }
    SorvelMacButton *buttonNamed(const char *name) const { return child<SorvelMacButton>(name); }
    QString text(const char *name) const
    {
        const auto *label = child<QLabel>(name);
        // A missing label gives a marker text naming it, so a failed QCOMPARE shows which name was
        // absent instead of dereferencing null.
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1StringView(name));
    }
    bool shown(const char *name) const
    {
        const auto *widget = child<QWidget>(name);
        // Visible relative to the page, so a widget hidden by its own state or by a hidden parent
        // counts as not shown.
        return widget && widget->isVisibleTo(m_view);
    }

    // The path is merged into the settings. A fault can set status, body, headers, delay_ms and
    // count, and a path may end in *.
    void fault(const QString &path, const QJsonObject &settings)
    {
        QJsonObject body = settings;
        body.insert("path", path);
        m_backend.control("POST", QStringLiteral("/faults"), body);
    }
    // Counts the backend's logged requests whose path matches exactly. The log is cleared in init
    // and by tests that count only later requests.
    int requestsTo(const QString &path)
    {
        int count = 0;
        const QJsonArray log = m_backend.control("GET", QStringLiteral("/requests")).value("requests").toArray();
        for (const QJsonValue &entry : log)
            count += entry.toObject().value("path").toString() == path ? 1 : 0;
        return count;
    }
    // The provider's own delivery: signed with the webhook secret, naming the account.
    tindrel::test::HttpResult signedWebhook(const QString &event, const QString &eventId)
    {
        // The event names this account's id and the monthly plan in custom_data, and the
        // subscription id is "sub_" plus the event id.
        const QByteArray body = compact(
            {{"meta", QJsonObject{{"event_name", event},
                                  {"event_id", eventId},
                                  {"custom_data", QJsonObject{{"user_id", m_account->id}, {"plan", "monthly"}}}}},
             {"data", QJsonObject{{"type", "subscriptions"},
                                  {"id", "sub_" + eventId},
                                  {"attributes", QJsonObject{{"status", "active"}}}}}});
        // A hex HMAC-SHA256 of the exact body bytes under the shared secret.
        const QByteArray signature =
            QMessageAuthenticationCode::hash(body, signingSecret, QCryptographicHash::Sha256).toHex();
        return m_backend.send("POST", QStringLiteral("/functions/v1/billing-webhook"), body,
                              {{"Content-Type", "application/json"}, {"apikey", {}}, {"X-Signature", signature}});
    }
    // Makes the account paid through the control endpoint, without a webhook. The page sees it
    // only after its next status request.
    void makePaid()
    {
        m_backend.control("POST", "/billing/event",
                          {{"email", m_account->email}, {"event", "subscription_created"}, {"plan", "monthly"}});
    }
    // Emits the application-state signal directly, as the page would get it on returning to the
    // application.
    void becomeActive() { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(dropLog);
        QString error;
        // A failed start leaves m_serverUp false and prints the reason. The tests then stop at
        // REQUIRE_SERVER in init.
        m_serverUp = m_backend.start(&error);
        if (!m_serverUp)
            qWarning("%s", qPrintable(error));
    }

    void init()
    {
        REQUIRE_SERVER();
        // Faults and the request log are cleared first, so nothing set by an earlier test touches
        // this one's requests.
        m_backend.control("DELETE", QStringLiteral("/faults"));
        m_backend.control("DELETE", QStringLiteral("/requests"));
        m_account = newAccount();
        m_browser = std::make_unique<TestBrowser>();
        m_mails.clear();
        m_backs = 0;
    }

    void cleanup()
    {
        // The view goes first, because its model uses the account's service.
        delete m_view;
        m_view = nullptr;
        // Replies still on their way land on a gone page; let them arrive before the service goes.
        QTest::qWait(50);
        m_account.reset();
        m_browser.reset();
    }

    // A new account: the free plan and its credits, then the monthly checkout opened in the
    // browser, the provider's signed webhook, and the return to the application showing Pro.
    void freeUserUpgradesThroughCheckout()
    {
        // The page is opened without waiting, so the loading card can be checked before the first
        // reply.
        openPage(false);
        QVERIFY(shown("subscriptionLoadingCard"));
        QCOMPARE(text("subscriptionLoadingText"), "Loading subscription…");
        QVERIFY(waitIdle());
        QVERIFY(!shown("subscriptionLoadingCard"));
        QVERIFY(shown("subscriptionContent"));
        QCOMPARE(child<SorvelMacInfoPill>("entitlementPill")->title(), "Free");
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Free");
        QCOMPARE(child<SorvelMacInfoPill>("subscriptionStatusPill")->title(), "FREE");
        QCOMPARE(text("remainingCredits"), "600");
        QCOMPARE(text("creditsUsed"), "Used 0");
        QCOMPARE(text("creditsTotal"), "Total 600");
        QVERIFY(shown("upgradeMonthlyButton") && shown("upgradeYearlyButton"));
        QVERIFY(!shown("manageSubscriptionButton") && !shown("lifetimeAccessPill"));
        QCOMPARE(buttonNamed("openBillingPortalButton")->text(), "Available with Pro");
        QVERIFY(!buttonNamed("openBillingPortalButton")->isEnabled());
        QCOMPARE(text("paymentTitle"), "No active paid entitlement");
        QCOMPARE(text("invoiceArchiveRowTitle"), "No paid invoices yet");
        QCOMPARE(buttonNamed("invoiceArchiveRowButton")->text(), "Upgrade");
        QCOMPARE(text("legacySupportRowSubtitle"),
                 "Legacy support address: billing@tindrel.app. Use it if you cannot locate a receipt.");

        // Nothing is armed yet: becoming active changes nothing.
        const quint64 generation = model().refreshGeneration();
        becomeActive();
        QCOMPARE(model().refreshGeneration(), generation);

        QTest::mouseClick(buttonNamed("upgradeMonthlyButton"), Qt::LeftButton);
        // The pressed button shows its busy text at once, and the other plan and refresh buttons
        // are disabled until the action ends.
        QCOMPARE(buttonNamed("upgradeMonthlyButton")->text(), "Opening Checkout…");
        QVERIFY(!buttonNamed("upgradeYearlyButton")->isEnabled());
        QVERIFY(!buttonNamed("refreshStatusButton")->isEnabled());
        QVERIFY(waitIdle());
        QCOMPARE(m_browser->opened().size(), 1);
        const QUrl checkout(m_browser->opened().first());
        QCOMPARE(checkout.scheme(), "https");
        QVERIFY(checkout.host().endsWith(u'.' + domain));
        // The plan travels in the link's checkout[custom][plan] query item.
        QCOMPARE(QUrlQuery(checkout).queryItemValue("checkout[custom][plan]", QUrl::FullyDecoded), "monthly");
        QVERIFY(shown("actionNoticeLine"));
        QCOMPARE(text("actionNoticeLineText"), "Secure checkout opened. Your plan will refresh when you return.");
        QVERIFY(model().refreshWhenActive());
        QCOMPARE(buttonNamed("upgradeMonthlyButton")->text(), "Upgrade Monthly · $5/mo");

        // The purchase completes at the provider, which tells the backend.
        const auto delivered = signedWebhook(QStringLiteral("subscription_created"), QStringLiteral("evt-page-1"));
        QCOMPARE(delivered.status, 200);
        QCOMPARE(delivered.json().value("applied").toBool(), true);
        // The backend now has the subscription, but the page does not change until it asks again.
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Free");

        // While armed, becoming active disarms the flag at once and starts a refresh, so the
        // refresh button is already busy.
        becomeActive();
        QVERIFY(!model().refreshWhenActive());
        QCOMPARE(buttonNamed("refreshStatusButton")->text(), "Refreshing…");
        QVERIFY(waitIdle());
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Pro");
        QCOMPARE(child<SorvelMacInfoPill>("entitlementPill")->title(), "Entitled");
        QCOMPARE(child<SorvelMacInfoPill>("subscriptionStatusPill")->title(), "ACTIVE");
        QVERIFY(shown("manageSubscriptionButton"));
        QVERIFY(!shown("upgradeMonthlyButton"));
        QCOMPARE(buttonNamed("openBillingPortalButton")->text(), "Open Billing Portal");
        QVERIFY(buttonNamed("openBillingPortalButton")->isEnabled());
        QCOMPARE(text("invoiceArchiveRowTitle"), "Open invoice archive");
        QCOMPARE(buttonNamed("refreshStatusButton")->text(), "Refresh Status");

        // A second return without a new link does nothing.
        const quint64 after = model().refreshGeneration();
        becomeActive();
        QCOMPARE(model().refreshGeneration(), after);

        // The portal opens the same way and arms the refresh again.
        QTest::mouseClick(buttonNamed("manageSubscriptionButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        QCOMPARE(m_browser->opened().size(), 2);
        QVERIFY(QUrl(m_browser->opened().last()).host().endsWith(u'.' + domain));
        QCOMPARE(text("actionNoticeLineText"), "Customer portal opened. Your plan will refresh when you return.");
        QVERIFY(model().refreshWhenActive());

        QTest::mouseClick(buttonNamed("legacySupportRowButton"), Qt::LeftButton);
        // The legacy support row opens a mailto link with the invoice subject through openUrl, not
        // through the test browser.
        QCOMPARE(m_mails, QList<QUrl>{QUrl("mailto:billing@tindrel.app?subject=Tindrel%20Invoice%20Request")});
        QTest::mouseClick(buttonNamed("subscriptionBackButton"), Qt::LeftButton);
        QCOMPARE(m_backs, 1);
    }

    // Two refreshes started quickly, the first answering last: only the second shows, and
    // the first's late reply never reaches the page.
    void onlyTheNewestRefreshChangesThePage()
    {
        openPage();
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Free");
        // The backend now says paid, while the page still shows its first, free status.
        makePaid();
        const QJsonObject stale{{"status", "free"},
                                {"entitled", false},
                                {"credits_total", 1},
                                {"credits_used", 0},
                                {"is_unlimited", false}};
        // The next entitlement reply is a free status with a total of 1, held back 1500 ms. The
        // second refresh then gets the real, paid answer.
        fault(entitlementPath, {{"status", 200}, {"body", stale}, {"delay_ms", 1500}});
        QList<qint64> totalsSeen;
        // Records the credits total on every change the page publishes. A 1 would mean the stale
        // reply was applied.
        connect(&model(), &SubscriptionViewModel::changed, this, [this, &totalsSeen] {
            if (model().subscription())
                totalsSeen << model().subscription()->creditsTotal;
        });
        model().refresh(false);
        QTest::qWait(100); // the slow request is on its way first
        model().refresh(false);
        QVERIFY(waitIdle());
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Pro");
        QTest::qWait(2000); // the slow reply arrives
        // Three requests: the first load, the slow refresh and the fast one. The slow reply did
        // arrive and was discarded.
        QCOMPARE(requestsTo(entitlementPath), 3);
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Pro");
        QVERIFY(!totalsSeen.contains(1));
        // A discarded reply does not count as a failed refresh, so no warning is shown.
        QVERIFY(!model().staleWarningMessage());
    }

    // A failed first load: the error card with Retry. A failed later refresh: the warning,
    // the last status kept, the button back to "Refresh Status"; the next success clears it.
    void failingRefreshes()
    {
        // The first load fails with a JSON 500, so only the error card shows. Retry then gets the
        // normal reply, because the fault has been used up.
        fault(entitlementPath, {{"status", 500}, {"body", QJsonObject{{"error", "internal"}}}});
        openPage();
        QVERIFY(shown("subscriptionErrorCard"));
        QVERIFY(!shown("subscriptionContent"));
        QCOMPARE(text("subscriptionErrorText"), unavailable);
        QTest::mouseClick(buttonNamed("subscriptionRetryButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        QVERIFY(!shown("subscriptionErrorCard"));
        QCOMPARE(text("remainingCredits"), "600");

        // The 503 comes on a refresh after a success, so the page keeps the last status and adds
        // the warning line instead of the error card.
        fault(entitlementPath, {{"status", 503}, {"body", QJsonObject{{"error", "provider_down"}}}});
        QTest::mouseClick(buttonNamed("refreshStatusButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        QVERIFY(shown("staleWarningLine"));
        QCOMPARE(text("staleWarningLineText"), "Could not refresh billing. Showing the last known status; try again "
                                               "before changing your plan.");
        QVERIFY(shown("subscriptionContent"));
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), "Tindrel Free");
        QCOMPARE(text("remainingCredits"), "600");
        QCOMPARE(buttonNamed("refreshStatusButton")->text(), "Refresh Status");
        QVERIFY(buttonNamed("refreshStatusButton")->isEnabled());

        QTest::mouseClick(buttonNamed("refreshStatusButton"), Qt::LeftButton);
        QVERIFY(!shown("staleWarningLine")); // cleared as the refresh starts
        QVERIFY(waitIdle());
        QVERIFY(!shown("staleWarningLine"));
    }

    // The page still shows Pro, but the backend no longer has a paid subscription: the
    // portal's refusal is the one line shown, and no browser opens. A free page never asks.
    void portalWithoutSubscription()
    {
        makePaid();
        openPage();
        QVERIFY(model().isEntitled());
        // The backend drops the subscription, but the page still shows Pro until it asks again.
        m_backend.control("POST", "/billing/plan", {{"email", m_account->email}, {"plan", "free"}});
        QTest::mouseClick(buttonNamed("manageSubscriptionButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        QVERIFY(shown("actionErrorLine"));
        QCOMPARE(text("actionErrorLineText"), "No paid subscription is available to manage yet.");
        QVERIFY(!shown("actionNoticeLine"));
        QVERIFY(m_browser->opened().isEmpty());
        QVERIFY(!model().refreshWhenActive());

        // After a refresh the page shows free, and the log is cleared so any later portal request
        // would be counted.
        model().refresh(false);
        QVERIFY(waitIdle());
        QVERIFY(!model().isEntitled());
        m_backend.control("DELETE", QStringLiteral("/requests"));
        model().portal();
        // On a free page neither a direct portal() call nor a click on the disabled button starts
        // an action or a request.
        QTest::mouseClick(buttonNamed("openBillingPortalButton"), Qt::LeftButton);
        QVERIFY(!model().activeAction());
        QCOMPARE(requestsTo(portalPath), 0);
    }

    void refusedReplies_data()
    {
        QTest::addColumn<QJsonObject>("checkoutFault");
        QTest::addColumn<QString>("shownError");
        // Each row answers the checkout request with a 200 whose JSON holds only this url.
        const auto link = [](const char *url) {
            return QJsonObject{{"status", 200}, {"body", QJsonObject{{"url", QLatin1String(url)}}}};
        };
        QTest::newRow("another domain") << link("https://checkout.evil.example/buy") << invalidLink;
        // The host ends with the domain but not with "." plus the domain, so it is refused.
        QTest::newRow("domain as a suffix") << link("https://evilbilling.test/buy") << invalidLink;
        QTest::newRow("plain http") << link("http://checkout.billing.test/buy") << invalidLink;
        QTest::newRow("user information") << link("https://user:pw@checkout.billing.test/buy") << invalidLink;
        QTest::newRow("no link") << link("") << invalidLink;
        // A 200 that is HTML is not read as a link and gives the generic message, not the
        // invalid-link one.
        QTest::newRow("HTML page, 200") << QJsonObject{{"status", 200},
                                                       {"body", "<html><body>Welcome</body></html>"},
                                                       {"headers", QJsonObject{{"Content-Type", "text/html"}}}}
                                        << unavailable;
        // A 409 with this error code has its own message.
        QTest::newRow("already subscribed")
            << QJsonObject{{"status", 409}, {"body", QJsonObject{{"error", "active_subscription_exists"}}}}
            << "An active subscription already exists. Refresh your status, then "
               "manage it from this page.";
    }
    // A link the page must not open, or a reply that is no link at all: one error line,
    // no browser, nothing armed, the plan buttons usable again.
    void refusedReplies()
    {
        QFETCH(QJsonObject, checkoutFault);
        QFETCH(QString, shownError);
        openPage();
        // The fault is set after openPage, so the first load gets a normal reply and only the
        // checkout is spoiled.
        fault(checkoutPath, checkoutFault);
        QTest::mouseClick(buttonNamed("upgradeYearlyButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        QVERIFY(m_browser->opened().isEmpty());
        QVERIFY(shown("actionErrorLine"));
        QCOMPARE(text("actionErrorLineText"), shownError);
        QVERIFY(!shown("actionNoticeLine"));
        QVERIFY(!model().refreshWhenActive());
        QVERIFY(buttonNamed("upgradeYearlyButton")->isEnabled());
        // After the refusal the yearly button is enabled again and shows its plan label instead of
        // the busy text.
        QCOMPARE(buttonNamed("upgradeYearlyButton")->text(), "Upgrade Yearly · $50/yr");
    }

    // A backend that answers an HTML page to every billing call: the page shows one clear
    // error with Retry, nothing else, and Retry fails the same way without piling up lines.
    void htmlForEveryBillingCall()
    {
        // The pattern covers every billing function, and count 50 keeps the fault for more
        // requests than this test makes.
        fault(QStringLiteral("/functions/v1/billing-*"),
              {{"status", 502},
               {"count", 50},
               {"body", "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>"},
               {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
        openPage();
        QVERIFY(shown("subscriptionErrorCard"));
        QCOMPARE(text("subscriptionErrorText"), unavailable);
        QVERIFY(!shown("subscriptionContent"));
        QTest::mouseClick(buttonNamed("subscriptionRetryButton"), Qt::LeftButton);
        QVERIFY(waitIdle());
        // Retry fails the same way and still shows the single message.
        QCOMPARE(text("subscriptionErrorText"), unavailable);
        QVERIFY(!shown("subscriptionContent"));
        QVERIFY(m_browser->opened().isEmpty());
    }

    // Ten fast clicks on an action while its link is being made: one request, one browser
    // tab, one line.
    void tenFastClicks()
    {
        openPage();
        // The checkout reply is held back 700 ms, and the log is cleared after the first load so
        // only checkout requests are counted.
        fault(checkoutPath, {{"delay_ms", 700}});
        m_backend.control("DELETE", QStringLiteral("/requests"));
        for (int i = 0; i < 10; ++i) {
            // Clicks 0, 1, 3, … press monthly and clicks 2, 5 and 8 press yearly. The first
            // monthly click starts the action, and every later click or direct checkout call comes
            // while it runs.
            QTest::mouseClick(buttonNamed(i % 3 == 2 ? "upgradeYearlyButton" : "upgradeMonthlyButton"), Qt::LeftButton);
            QTest::mouseClick(buttonNamed("invoiceArchiveRowButton"), Qt::LeftButton);
            model().checkout(BillingPlan::yearly);
        }
        // The monthly checkout from the first click is the one running, and the invoice row is
        // disabled while it does.
        QVERIFY(model().isCheckingOut(BillingPlan::monthly));
        QVERIFY(!buttonNamed("invoiceArchiveRowButton")->isEnabled());
        QVERIFY(waitIdle());
        // The extra wait gives any second request time to reach the log before the counts are
        // read.
        QTest::qWait(300);
        QCOMPARE(requestsTo(checkoutPath), 1);
        QCOMPARE(m_browser->opened().size(), 1);
        QVERIFY(shown("actionNoticeLine"));
        QVERIFY(!shown("actionErrorLine"));
    }

    void derivedFromStatus_data()
    {
        QTest::addColumn<QJsonObject>("status");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<double>("progress");
        // Each row's fields override the base of 1000 total and 250 used, which gives 750
        // remaining and a progress of 0.25.
        const auto reply = [](QJsonObject extra) {
            QJsonObject base{
                {"status", "active"}, {"credits_total", 1000}, {"credits_used", 250}, {"is_unlimited", false}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                base.insert(it.key(), it.value());
            return base;
        };
        // Without entitled the plan is Free.
        QTest::newRow("no optional fields") << reply({}) << "Tindrel Free" << "ACTIVE" << "750" << 0.25;
        // 1200 used of 1000 clamps the remaining credits to 0 and the progress to 1.0.
        QTest::newRow("used beyond total") << reply({{"entitled", true}, {"credits_used", 1200}}) << "Tindrel Pro"
                                           << "ACTIVE" << "0" << 1.0;
        // A total of 0 gives a progress of 0, not a division by zero, and 0 remaining.
        QTest::newRow("total 0 runs against 1")
            << reply({{"credits_total", 0}, {"credits_used", 0}}) << "Tindrel Free" << "ACTIVE" << "0" << 0.0;
        // A blank effective_status is ignored, so the badge falls back to the status in upper
        // case.
        QTest::newRow("effective status spaces") << reply({{"effective_status", "  \n "}, {"status", "past_due"}})
                                                 << "Tindrel Free" << "PAST_DUE" << "750" << 0.25;
        // effective_status is trimmed before use, and it wins over status.
        QTest::newRow("effective status trimmed") << reply({{"effective_status", " grace\n"}, {"entitled", true}})
                                                  << "Tindrel Pro" << "GRACE" << "750" << 0.25;
        // is_unlimited alone is not enough. Without entitled the page shows Free and the normal
        // credits.
        QTest::newRow("unlimited but not entitled")
            << reply({{"is_unlimited", true}, {"entitled", false}}) << "Tindrel Free" << "ACTIVE" << "750" << 0.25;
        QTest::newRow("unlimited") << reply({{"is_unlimited", true}, {"entitled", true}}) << "Tindrel Unlimited"
                                   << "UNLIMITED" << "750" << 0.25;
    }
    // The plan, badge and credits the page derives from a status (served as the reply).
    void derivedFromStatus()
    {
        QFETCH(QJsonObject, status);
        QFETCH(QString, plan);
        QFETCH(QString, badge);
        QFETCH(QString, remaining);
        QFETCH(double, progress);
        // The fault serves this body as the first load's status.
        fault(entitlementPath, {{"status", 200}, {"body", status}});
        openPage();
        QCOMPARE(child<SorvelMacSectionLabel>("planLabel")->title(), plan);
        QCOMPARE(child<SorvelMacInfoPill>("subscriptionStatusPill")->title(), badge);
        QCOMPARE(model().creditsProgress(), progress);
        const bool unlimited = badge == u"UNLIMITED";
        QCOMPARE(shown("unlimitedCredits"), unlimited);
        if (!unlimited)
            QCOMPARE(text("remainingCredits"), remaining);
        QCOMPARE(shown("lifetimeAccessPill"), unlimited);
        if (unlimited) {
            QVERIFY(!shown("upgradeMonthlyButton") && !shown("manageSubscriptionButton"));
            QVERIFY(!buttonNamed("openBillingPortalButton")->isEnabled());
            QCOMPARE(text("invoiceArchiveRowTitle"), "Lifetime access");
            QVERIFY(!buttonNamed("invoiceArchiveRowButton")->isEnabled());
            QCOMPARE(text("paymentTitle"), "No active paid entitlement");
            // The disabled row never starts a checkout, even when asked directly.
            model().checkout(BillingPlan::monthly);
            QVERIFY(!model().activeAction());
        }
    }

    // "Open Subscription & Billing" replaces the settings column with the page, which loads
    // the account's status; "Back to Settings" brings the column back and drops the page.
    void openedFromSettings()
    {
        // The backend URL and anon key the settings services need to reach the same server.
        const QJsonObject bundle{{"SupabaseURL", m_backend.baseUrl()},
                                 {"SupabaseAnonKey", QString::fromLatin1(m_backend.anonKey())}};
        auto keychain = std::make_shared<test::MemoryKeychainStore>();
        // Uses the account client's auth, which is already signed in, with an in-memory keychain.
        AuthService auth(m_account->client->auth(), KeychainItem::Primitives{keychain, keychain}, bundle);
        RetentionSettingsService retention(&auth, bundle, std::chrono::seconds(10));
        AccountService account(&auth, bundle, std::chrono::seconds(10));
        MemoryPreferences preferences;
        AppState state(preferences, QJsonObject{}, QStringList{});
        state.setAccessToken(QStringLiteral("signed-in"));
        SettingsViewModel::Dependencies dependencies;
        dependencies.account = &account;
        dependencies.retention = &retention;
        // A no-op exit, so nothing in settings can end the test process.
        dependencies.exitProcess = [](int) {};
        // Settings calls this with its own Back callback and parent. The page it returns uses this
        // account's service and the test browser.
        const auto page = [this](std::function<void()> onBack, QWidget *parent) -> QWidget * {
            SubscriptionViewModel::Dependencies billing;
            billing.service = m_account->service.get();
            billing.desktop = m_browser->desktop;
            return new SubscriptionView(std::move(onBack), std::move(billing), parent);
        };
        SettingsScreen settings(state, std::move(dependencies), page);
        settings.resize(940, 780);
        settings.show();
        QVERIFY(!settings.subscriptionPage());
        settings.findChild<SorvelMacButton *>(QStringLiteral("openSubscriptionButton"))->click();
        // A QPointer, so the test can see when the page is destroyed.
        QPointer<SubscriptionView> view = qobject_cast<SubscriptionView *>(settings.subscriptionPage());
        QVERIFY(view && view->isVisible());
        QVERIFY(!settings.findChild<QWidget *>(QStringLiteral("settingsPage"))->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return view && !view->viewModel().isLoading(); }, 10000));
        QCOMPARE(view->findChild<SorvelMacSectionLabel *>(QStringLiteral("planLabel"))->title(), "Tindrel Free");
        view->findChild<SorvelMacButton *>(QStringLiteral("subscriptionBackButton"))->click();
        QVERIFY(!settings.subscriptionPage());
        QVERIFY(settings.findChild<QWidget *>(QStringLiteral("settingsPage"))->isVisible());
        // The page is destroyed, not only hidden. The wait allows for a deletion that happens on a
        // later turn of the event loop.
        QVERIFY(QTest::qWaitFor([&] { return view.isNull(); }, 2000));
    }

    // Leaving the page while a refresh and a checkout are on their way: nothing arrives
    // afterwards, and nothing is opened for a page that is gone.
    void leavingThePageDropsLateReplies()
    {
        openPage();
        fault(entitlementPath, {{"delay_ms", 600}});
        fault(checkoutPath, {{"delay_ms", 600}});
        // The checkout and a refresh are both under way when the page is deleted. Their 600 ms
        // delays end within the 900 ms wait.
        model().checkout(BillingPlan::monthly);
        model().refresh(true);
        QVERIFY(model().isCheckingOut(BillingPlan::monthly));
        delete m_view;
        m_view = nullptr;
        QTest::qWait(900);
        // The replies arrived while the service was still alive, yet nothing was opened for the
        // deleted page.
        QVERIFY(m_browser->opened().isEmpty());
    }
};

TINDREL_TEST_MAIN(TestSubscriptionView)
#include "tst_subscriptionview.moc"
