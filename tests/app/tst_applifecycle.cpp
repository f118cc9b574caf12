// The application's lifecycle against the local backend: the stored session restored at the
// window's first appearance, the backend client's session events mirrored into the state and
// the keychain, sign-in and sign-out, the hot keys, URL intake, and UI-testing mode.
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/LightPalette.h"
#include "auth/AuthService.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "capture/HotkeyManager.h"
#include "capture/HotkeyRegistering.h"
#include "core/MemoryPreferences.h"
#include "supabase/SupabaseClient.h"
#include "support/MemoryKeychainStore.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace tindrel;
using tindrel::test::MemoryKeychainStore;
using tindrel::test::run;

namespace {

// Seeded into the backend at start-up through the --seed-user argument as e-mail and password
// joined by a colon.
const QString seedEmail = QStringLiteral("ada@example.com");
const QString seedPassword = tindrel::test::markedPassword;

// Keeps the callback so a test can press a hot key directly; registrations counts registerHotkeys
// calls, and unregistering drops the callback.
class FakeRegistrar final : public HotkeyRegistering {
public:
    std::function<void(Hotkey)> pressed;
    int registrations = 0;
    void registerHotkeys(std::function<void(Hotkey)> callback) override
    {
        pressed = std::move(callback);
        ++registrations;
    }
    void unregisterHotkeys() override { pressed = nullptr; }
};

// Reports no application or handler identity and fails to open a browser.
class NoDesktop final : public OAuthDesktopIntegration {
public:
    std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const override { return std::nullopt; }
    QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl) override { co_return std::nullopt; }
    QCoro::Task<void> claimCallbackScheme(QString) override { co_return; }
    QCoro::Task<bool> openInBrowser(QUrl) override { co_return false; }
};

// The stored item's e-mail, access token and refresh token, in that order; an empty list when
// nothing is stored, and three empty strings when the bytes are no JSON object.
QStringList fields(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    return {object.value("email").toString(), object.value("accessToken").toString(),
            object.value("refreshToken").toString()};
}

struct Fixture {
    std::shared_ptr<MemoryKeychainStore> keychain = std::make_shared<MemoryKeychainStore>();
    std::shared_ptr<MemoryKeychainStore> fileStore = std::make_shared<MemoryKeychainStore>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<AuthService> auth;
    MemoryPreferences preferences;
    std::unique_ptr<AppState> state;
    QList<QUrl> unmatched;
    std::unique_ptr<MacOAuthExternalBrowserFlow> flow;
    std::unique_ptr<AppLifecycle> lifecycle;
    QJsonObject bundle;

    Fixture(const tindrel::test::BackendProcess &backend, const QStringList &arguments = {})
    {
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        // A short tick, so waits on isAutoRefreshing end quickly.
        options.auth.autoRefreshTick = std::chrono::milliseconds(100);
        options.global.requestTimeout = std::chrono::seconds(10);
        client = std::make_unique<supabase::SupabaseClient>(backend.baseUrl(), backend.anonKey(), options);
        bundle = QJsonObject{{"CFBundleIdentifier", "app.tindrel.test"}, {"SupabaseURL", backend.baseUrl()}};
        auth = std::make_unique<AuthService>(client->auth(), KeychainItem::Primitives{keychain, fileStore}, bundle);
        state = std::make_unique<AppState>(preferences, bundle, arguments);
        state->setAuthService(*auth);
        // URLs the flow does not take are recorded in unmatched, which the URL test reads.
        flow = std::make_unique<MacOAuthExternalBrowserFlow>(std::make_shared<NoDesktop>(), bundle,
                                                             [this](const QUrl &url) { unmatched << url; });
        // Given the same arguments as the state, so the UI-testing switch reaches both.
        lifecycle = std::make_unique<AppLifecycle>(*state, arguments);
        lifecycle->setBrowserFlow(flow.get());
    }
    // Looks only in the primary keychain, under the service and the account derived from the
    // bundle, joined by '|'.
    std::optional<QByteArray> stored() const
    {
        const QString key =
            QString::fromLatin1(AuthService::kcService) + u'|' + AuthService::keychainAccount(std::nullopt, bundle);
        return keychain->items.contains(key) ? std::optional(keychain->items.value(key)) : std::nullopt;
    }
};

} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // False when the backend did not start.
    bool m_serverUp = false;

    // Signs in through a separate client with its own session storage, so the fixture's client
    // holds no session while the tokens are valid on the same backend.
    supabase::Session sessionElsewhere()
    {
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        supabase::SupabaseClient other(m_backend.baseUrl(), m_backend.anonKey(), options);
        return run(other.auth().signInWithPassword(seedEmail, seedPassword)).get();
    }

private slots:
    void initTestCase()
    {
        m_serverUp =
            m_backend.start({QStringLiteral("--memory"), QStringLiteral("--password-iterations"),
                             QStringLiteral("1000"), QStringLiteral("--seed-user"), seedEmail + u':' + seedPassword});
    }

    void firstAppearanceRestoresTheStoredSession_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored session: the workspace follows") << true;
        QTest::newRow("nothing stored: the sign-in screen stays") << false;
    }
    // Both rows wait until automatic refresh has started before checking, then expect the state
    // and the sessionRestored signal only when tokens were stored.
    void firstAppearanceRestoresTheStoredSession()
    {
        QFETCH(bool, stored);
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        if (stored)
            QVERIFY(f.auth->storeTokens(seedEmail, session.accessToken, session.refreshToken));
        QSignalSpy restored(f.lifecycle.get(), &AppLifecycle::sessionRestored);
        // The state starts without a token, so any token seen afterwards comes from the
        // restoration.
        QVERIFY(f.state->accessToken().isEmpty());
        f.lifecycle->firstAppearance();
        QTRY_VERIFY(f.client->auth().isAutoRefreshing());
        QCOMPARE(restored.size(), stored ? 1 : 0);
        QCOMPARE(f.state->accessToken().isEmpty(), !stored);
        QCOMPARE(f.state->userEmail(), stored ? std::optional(seedEmail) : std::nullopt);
    }

    // The client's own changes reach the state and the stored copy.
    void sessionEventsAreMirrored()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        f.lifecycle->firstAppearance();
        QTRY_VERIFY(f.client->auth().isAutoRefreshing());
        // With automatic refresh stopped, the renewal below is the only refresh, and its tokens
        // are the ones the keychain must follow.
        f.client->auth().stopAutoRefresh();

        // Signed in from another window (the same client).
        const supabase::Session signedIn = run(f.client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        // A retrying check, because the client's session event reaches the state only after the
        // sign-in call returns.
        QTRY_COMPARE(f.state->accessToken(), signedIn.accessToken);
        QCOMPARE(f.state->userEmail(), std::optional(seedEmail));
        QCOMPARE(fields(f.stored()), QStringList({seedEmail, signedIn.accessToken, signedIn.refreshToken}));

        // A refresh: the keychain copy follows.
        const supabase::Session renewed = run(f.client->auth().renewSession()).get();
        // Index 2 is the refresh token, per fields.
        QTRY_COMPARE(fields(f.stored()).value(2), renewed.refreshToken);
        QCOMPARE(f.state->accessToken(), renewed.accessToken);

        // Signed out elsewhere: back to the sign-in screen; the stored item is left alone.
        run(f.client->auth().signOut(supabase::SignOutScope::Local)).get();
        QTRY_VERIFY(f.state->accessToken().isEmpty());
        QCOMPARE(f.state->userEmail(), std::nullopt);
        QVERIFY(f.stored());
    }

    void signInAndSignOut()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        QSignalSpy tokenChanges(f.state.get(), &AppState::accessTokenChanged);
        // Checked at once without retries: sign-in updates the state and the keychain before
        // returning, with exactly one token change.
        f.lifecycle->signIn(seedEmail, AuthTokens{session.accessToken, session.refreshToken});
        QCOMPARE(f.state->accessToken(), session.accessToken);
        QCOMPARE(f.state->userEmail(), std::optional(seedEmail));
        QCOMPARE(tokenChanges.size(), 1);
        QCOMPARE(fields(f.stored()), QStringList({seedEmail, session.accessToken, session.refreshToken}));

        f.lifecycle->signOut();
        QVERIFY(f.state->accessToken().isEmpty());
        QCOMPARE(f.state->userEmail(), std::nullopt);
        // Unlike a sign-out from the client, the lifecycle's own sign-out deletes the stored item.
        QVERIFY(!f.stored());
    }

    void hotkeysStartStopAndToggle()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        auto registrar = std::make_unique<FakeRegistrar>();
        FakeRegistrar *keys = registrar.get();
        HotkeyManager hotkeys(std::move(registrar));
        QStringList actions;
        bool recording = false;
        // The hot-key manager, then the start and stop actions, then the query for whether a
        // recording is running.
        f.lifecycle->setHotkeyActions(
            {&hotkeys, [&] { actions << "start"; }, [&] { actions << "stop"; }, [&] { return recording; }});
        f.lifecycle->firstAppearance();
        QCOMPARE(keys->registrations, 1);
        keys->pressed(Hotkey::start);
        QVERIFY2(actions.isEmpty(), "actions run as their own task, after the key event");
        QTRY_COMPARE(actions, QStringList{"start"});
        recording = true;
        // While recording, the start key toggles and runs the stop action.
        keys->pressed(Hotkey::start);
        QTRY_COMPARE(actions, QStringList({"start", "stop"}));
        // The stop key runs stop whatever the recording state.
        keys->pressed(Hotkey::stop);
        QTRY_COMPARE(actions, QStringList({"start", "stop", "stop"}));
    }

    void uiTestingModeDoesNothingOfThis()
    {
        REQUIRE_SERVER();
        // The UI-testing switch as the only argument, for both the state and the lifecycle.
        Fixture f(m_backend, {QString::fromLatin1(AppState::uiTestingSwitch)});
        const supabase::Session session = sessionElsewhere();
        QVERIFY(f.auth->storeTokens(seedEmail, session.accessToken, session.refreshToken));
        auto registrar = std::make_unique<FakeRegistrar>();
        FakeRegistrar *keys = registrar.get();
        HotkeyManager hotkeys(std::move(registrar));
        f.lifecycle->setHotkeyActions({&hotkeys, [] {}, [] {}, [] { return false; }});
        f.lifecycle->firstAppearance();
        // Nothing is expected to happen, so there is no signal to wait for; a fixed wait of two
        // refresh ticks gives a wrong start time to show.
        QTest::qWait(200);
        // The fixed UI-testing token, not the stored one, although real tokens sit in the
        // keychain.
        QCOMPARE(f.state->accessToken(), QString::fromLatin1(AppState::uiTestingAccessToken));
        QVERIFY(!f.client->auth().isAutoRefreshing());
        QVERIFY(!f.client->auth().currentSession());
        QCOMPARE(keys->registrations, 0);
    }

    void openedURLsWithoutAnAttemptGoToTheClient()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        // No sign-in attempt is running, so the URL has to reach the flow's unmatched handler.
        const QUrl url("tindrel://auth-callback?code=1");
        f.lifecycle->openURL(url);
        QCOMPARE(f.unmatched, QList<QUrl>{url});
    }

    void paletteIsLight()
    {
        const QPalette palette = lightPalette();
        // Lightness runs from 0 to 255: light window and base backgrounds, dark window and field
        // text.
        QVERIFY(palette.color(QPalette::Window).lightness() > 200);
        QVERIFY(palette.color(QPalette::Base).lightness() > 240);
        QVERIFY(palette.color(QPalette::WindowText).lightness() < 60);
        QVERIFY(palette.color(QPalette::Text).lightness() < 60);
    }
};

TINDREL_TEST_MAIN(TestAppLifecycle)
#include "tst_applifecycle.moc"
