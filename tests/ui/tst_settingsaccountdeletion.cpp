// Account deletion from the settings workspace against the local backend: a renewing plan
// is refused with the cancellation text and the user stays signed in; without one the user
// is signed out and the account is gone on the backend.
#include "app/AppState.h"
#include "auth/AuthService.h"
#include "backend/AccountService.h"
#include "backend/AccountServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/MemoryPreferences.h"
#include "supabase/SupabaseClient.h"
#include "ui/SettingsScreen.h"
#include "ui/components/SorvelMacButton.h"

#include "../supabase/MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"
#include "support/MemoryKeychainStore.h"

#include <QLabel>
#include <QTest>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::run;

namespace {

// Both data rows create their user with this password and then sign in with it, so the same value
// must reach the backend's user control and the client.
const QString password = tindrel::test::markedPassword;

// Installed as the log sink in initTestCase so that log lines are discarded during the run.
void dropLog(const QString &) {}

} // namespace

// Runs one backend process for the whole class, so both data rows share the same in-memory store.
class TestSettingsAccountDeletion : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Holds the result of starting the backend in initTestCase.
    bool m_serverUp = false;
    // Counter that gives each data row its own email address within the shared backend store.
    int m_accounts = 0;

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(dropLog);
        // The backend keeps its data in memory, exposes the test control endpoints and uses 1000
        // password iterations.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000")});
    }

    void deleteAccount_data()
    {
        QTest::addColumn<bool>("renewing");
        QTest::newRow("renewing plan") << true;
        QTest::newRow("free plan") << false;
    }
    // Uses the real services, client and screen rather than a scripted server, so the outcome is
    // checked on the backend itself.
    void deleteAccount()
    {
        REQUIRE_SERVER();
        QFETCH(bool, renewing);
        const QString email = QStringLiteral("delete%1@example.com").arg(++m_accounts);
        m_backend.control("POST", "/users", {{"email", email}, {"password", password}});
        // Only the renewing row records a monthly subscription_created billing event, which should
        // make the backend refuse the deletion.
        if (renewing)
            m_backend.control("POST", "/billing/event",
                              {{"email", email}, {"event", "subscription_created"}, {"plan", "monthly"}});

        supabase::SupabaseClientOptions options;
        // The session lives in memory, and token refresh is off so no background refresh runs
        // during the test.
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        supabase::SupabaseClient client(m_backend.baseUrl(), m_backend.anonKey(), options);
        const QJsonObject bundle{{"SupabaseURL", m_backend.baseUrl()},
                                 {"SupabaseAnonKey", QString::fromLatin1(m_backend.anonKey())},
                                 {"CFBundleIdentifier", "app.tindrel.test"}};
        auto keychain = std::make_shared<test::MemoryKeychainStore>();
        AuthService auth(client.auth(), KeychainItem::Primitives{keychain, keychain}, bundle);
        RetentionSettingsService retention(&auth, bundle, 20s);
        AccountService account(&auth, bundle, 20s);
        // Blocks until sign-in finishes; the resulting access token seeds the state and is
        // compared after a refused deletion.
        const auto session = run(client.auth().signInWithPassword(email, password)).get();

        MemoryPreferences preferences;
        AppState state(preferences, QJsonObject{}, QStringList{});
        state.setAccessToken(session.accessToken);
        state.setUserEmail(email);
        // Counts calls to the injected signOut, which also clears the auth session as a real
        // sign-out would.
        int signOuts = 0;
        SettingsViewModel::Dependencies dependencies;
        dependencies.account = &account;
        dependencies.retention = &retention;
        dependencies.signOut = [&] {
            ++signOuts;
            auth.clearSession();
        };
        // Ignores the exit status, so nothing the screen does can end the test process.
        dependencies.exitProcess = [](int) {};
        auto screen = std::make_unique<SettingsScreen>(state, std::move(dependencies));
        screen->resize(940, 780);
        screen->show();
        // Showing the screen starts the retention load; the test waits up to 10 s for it to finish
        // before it clicks anything.
        QVERIFY(QTest::qWaitFor([&] { return !screen->viewModel().retention().isLoading(); }, 10000));

        screen->findChild<SorvelMacButton *>(QStringLiteral("deleteAccountButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return screen->deleteConfirmation() != nullptr; }, 2000));
        screen->deleteConfirmation()
            ->findChild<SorvelMacButton *>(QStringLiteral("confirmDeleteAccountButton"))
            ->click();
        // Checked straight after the click, before the event loop runs again, so the deleting flag
        // must be set synchronously.
        QVERIFY(screen->viewModel().isDeletingAccount());
        QVERIFY(QTest::qWaitFor([&] { return !screen->viewModel().isDeletingAccount(); }, 10000));

        // Only the error field of the plan lookup is read: it is empty while the account exists
        // and "not_found" once it is deleted.
        const QString plan = m_backend.control("POST", "/billing/plan", {{"email", email}}).value("error").toString();
        if (renewing) {
            const auto *error = screen->findChild<QLabel *>(QStringLiteral("deleteAccountError"));
            QCOMPARE(error->text(), AccountServiceError::cancellationRequired().description());
            QVERIFY(error->isVisible());
            QCOMPARE(state.accessToken(), session.accessToken);
            QCOMPARE(state.userEmail(), std::optional<QString>(email));
            QCOMPARE(signOuts, 0);
            QVERIFY(plan.isEmpty()); // the account is still there
        } else {
            QVERIFY(state.accessToken().isEmpty());
            QVERIFY(!state.userEmail());
            QCOMPARE(signOuts, 1);
            QCOMPARE(plan, QStringLiteral("not_found"));
            // Its password opens nothing any more.
            QVERIFY(run(client.auth().signInWithPassword(email, password)).error);
        }
        // The screen is destroyed first, and the 50 ms wait lets queued events for it run while
        // the services it points to are still alive.
        screen.reset();
        QTest::qWait(50);
    }
};

TINDREL_TEST_MAIN(TestSettingsAccountDeletion)
#include "tst_settingsaccountdeletion.moc"
