// The browser sign-in flow against a desktop double: who handles the scheme, claiming it,
// opening the browser, callbacks that match or not, cancellation at every wait, one attempt
// at a time; and the sign-in screen's attempt bookkeeping and watchdog.
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"

#include "auth/MacOAuthExternalBrowserError.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "auth/OAuthAttemptState.h"
#include "auth/SupabaseOAuthSessionLauncher.h"
#include "core/Log.h"
#include "supabase/SupabaseClient.h"

#include <QJsonArray>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::run;

namespace {

// us and olderCopy share a bundle identifier but sit at different paths. The rows below show that
// only the resolved path and the identifier together count as this program.
const MacOAuthApplicationIdentity us{QUrl::fromLocalFile("/opt/tindrel/bin/tindrel"), "app.tindrel.Tindrel.desktop"};
const MacOAuthApplicationIdentity olderCopy{QUrl::fromLocalFile("/home/u/old/tindrel"), "app.tindrel.Tindrel.desktop"};

// Filled by the sink that init installs, so each test sees only its own log lines.
QStringList g_log;
void captureLog(const QString &line) { g_log << line; }

// The desktop as a script: who is registered, what a claim does, whether a browser opens.
class FakeDesktop final : public OAuthDesktopIntegration {
public:
    // Resetting this leaves the flow with no identity of its own, which the failures test expects
    // as callbackRegistrationFailed.
    std::optional<MacOAuthApplicationIdentity> identity = us;
    // Empty means no program handles the scheme.
    std::optional<MacOAuthApplicationIdentity> handler;
    // succeeds sets the handler to us. refused throws. leavesOtherHandler returns normally but
    // changes nothing. pending suspends until the test resumes pendingClaim.
    enum class Claim { succeeds, refused, leavesOtherHandler, pending } claim = Claim::succeeds;
    bool browserAccepts = true;
    // Counts claim calls, including refused and pending ones.
    int claims = 0;
    QList<QUrl> opened;
    // Resumed by the cancellation test after the attempt has ended, to act as a system call that
    // finishes late.
    OneShotContinuation<std::monostate> pendingClaim;

    std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const override { return identity; }
    QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl) override { co_return handler; }
    // The count goes up before any suspension, so a pending claim is already counted. The refusal
    // is thrown only after a pending wait resumes. Under leavesOtherHandler the handler keeps its
    // old value, so a later check still sees the other copy.
    QCoro::Task<void> claimCallbackScheme(QString) override
    {
        ++claims;
        if (claim == Claim::pending)
            co_await pendingClaim;
        if (claim == Claim::refused)
            throw SchemeClaimError(QStringLiteral("xdg-mime"), 4);
        if (claim != Claim::leavesOtherHandler)
            handler = identity;
    }
    // Records the URL even when it refuses, so tests can tell whether the flow got as far as
    // opening the browser.
    QCoro::Task<bool> openInBrowser(QUrl url) override
    {
        opened << url;
        co_return browserAccepts;
    }
};

QJsonObject bundleWithSchemes(const QJsonArray &schemes)
{
    return QJsonObject{{"CFBundleURLTypes", QJsonArray{QJsonObject{{"CFBundleURLSchemes", schemes}}}}};
}

const QUrl authorizationURL(QStringLiteral("http://127.0.0.1:1/auth/v1/authorize?provider=google"));
const QUrl callbackURL(QStringLiteral("tindrel://auth-callback"));

// unmatched collects what the flow passes to its fallback callback. The flow sits in a unique_ptr
// so the cancellation test can destroy it mid-attempt.
struct Fixture {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    QList<QUrl> unmatched;
    std::unique_ptr<MacOAuthExternalBrowserFlow> flow;

    explicit Fixture(const QJsonObject &bundle = bundleWithSchemes({"tindrel"}))
    {
        flow = std::make_unique<MacOAuthExternalBrowserFlow>(desktop, bundle,
                                                             [this](const QUrl &url) { unmatched << url; });
    }
};

// Starts an attempt and keeps its outcome; the test drives the event loop meanwhile.
struct Running {
    // Shared with the keep coroutine, so the outcome stays valid for it even if Running is
    // destroyed first.
    std::shared_ptr<test::Outcome<QUrl>> outcome = std::make_shared<test::Outcome<QUrl>>();

    // Stores either the value or the exception, and sets finished last in both cases.
    static QCoro::Task<void> keep(QCoro::Task<QUrl> task, std::shared_ptr<test::Outcome<QUrl>> into)
    {
        try {
            into->value = co_await std::move(task);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->finished = true;
    }
    Running(MacOAuthExternalBrowserFlow &flow, CancellationToken token = {}, QUrl callback = callbackURL)
    {
        // The task is neither awaited nor stored. It runs until its first suspension here, and the
        // rest runs as QTRY_VERIFY spins the event loop.
        keep(flow.start(authorizationURL, callback, token), outcome);
    }
    bool finished() const { return outcome->finished; }
};

template<typename E>
std::optional<E> failure(const Running &attempt)
{
    return errorOf<E>(*attempt.outcome);
}

// True only while an attempt exists and is suspended on its callback continuation, that is, after
// the browser has been opened.
bool waitingForCallback(const MacOAuthExternalBrowserFlow &flow)
{
    return flow.activeAttempt() && flow.activeAttempt()->callbackContinuation;
}

} // namespace

class TestOAuthFlow : public QObject {
    Q_OBJECT

private slots:
    // A new sink for each test, and cleanup removes it, so no log lines leak between tests.
    void init()
    {
        g_log.clear();
        setLogSink(&captureLog);
    }
    void cleanup() { setLogSink(nullptr); }

    // How the registered handler decides whether the scheme is claimed first.
    void claimsTheSchemeOnlyWhenSomeoneElseHasIt_data()
    {
        QTest::addColumn<std::optional<MacOAuthApplicationIdentity>>("handler");
        QTest::addColumn<int>("claims");
        QTest::newRow("already us: no claim") << std::optional(us) << 0;
        // A path with ".." that resolves to us still counts as us, so no claim is made.
        QTest::newRow("us through a symbolic link path") << std::optional(
            MacOAuthApplicationIdentity{QUrl::fromLocalFile("/opt/tindrel/bin/../bin/tindrel"), us.bundleIdentifier})
                                                         << 0;
        QTest::newRow("nobody") << std::optional<MacOAuthApplicationIdentity>() << 1;
        QTest::newRow("another copy elsewhere on disk") << std::optional(olderCopy) << 1;
        // Same path but a different bundle identifier is another program, so the scheme is
        // claimed.
        QTest::newRow("another program") << std::optional(
            MacOAuthApplicationIdentity{QUrl::fromLocalFile("/opt/tindrel/bin/tindrel"), "org.other.App.desktop"})
                                         << 1;
    }
    // Whether or not a claim is needed, the browser opens exactly once with the authorization URL,
    // and the attempt then waits.
    void claimsTheSchemeOnlyWhenSomeoneElseHasIt()
    {
        QFETCH(std::optional<MacOAuthApplicationIdentity>, handler);
        QFETCH(int, claims);
        Fixture f;
        f.desktop->handler = handler;
        Running attempt(*f.flow);
        QTRY_VERIFY(waitingForCallback(*f.flow));
        QCOMPARE(f.desktop->claims, claims);
        QCOMPARE(f.desktop->opened, QList<QUrl>{authorizationURL});
        // Query and fragment carry the code; they are not compared.
        const QUrl arrived(QStringLiteral("TINDREL://Auth-Callback?code=abc#x=1"));
        QVERIFY(f.flow->handleIncomingURL(arrived));
        QTRY_VERIFY(attempt.finished());
        QCOMPARE(attempt.outcome->get(), arrived);
        QVERIFY(!f.flow->activeAttempt());
        QVERIFY(f.unmatched.isEmpty());
    }

    // Refusals before and during an attempt; after each, a new attempt can start.
    void failures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("error"); // MacOAuthExternalBrowserError::Code
        using C = MacOAuthExternalBrowserError::Code;
        QTest::newRow("no identity of our own") << "no-identity" << int(C::callbackRegistrationFailed);
        QTest::newRow("scheme not among the bundle's") << "foreign-scheme" << int(C::missingCallbackScheme);
        QTest::newRow("callback URL without scheme") << "no-scheme" << int(C::missingCallbackScheme);
        QTest::newRow("claim refused by the desktop") << "claim-refused" << int(C::callbackRegistrationFailed);
        QTest::newRow("claimed, but the other copy still handles it")
            << "claim-ineffective" << int(C::callbackRegistrationFailed);
        QTest::newRow("browser refused the URL") << "browser-refused" << int(C::browserOpenFailed);
    }
    // The handler is olderCopy, so every row that gets past the scheme check tries a claim.
    void failures()
    {
        QFETCH(QString, situation);
        QFETCH(int, error);
        Fixture f;
        f.desktop->handler = olderCopy;
        if (situation == u"no-identity")
            f.desktop->identity.reset();
        if (situation == u"claim-refused")
            f.desktop->claim = FakeDesktop::Claim::refused;
        if (situation == u"claim-ineffective")
            f.desktop->claim = FakeDesktop::Claim::leavesOtherHandler;
        if (situation == u"browser-refused")
            f.desktop->browserAccepts = false;
        const QUrl callback = situation == u"foreign-scheme" ? QUrl("other://auth-callback")
                              : situation == u"no-scheme"    ? QUrl("auth-callback")
                                                             : callbackURL;
        Running attempt(*f.flow, {}, callback);
        QTRY_VERIFY(attempt.finished());
        QCOMPARE(failure<MacOAuthExternalBrowserError>(attempt)->code(), MacOAuthExternalBrowserError::Code(error));
        QVERIFY(!f.flow->activeAttempt());
        // Only the refused claim logs. The line carries the domain and code from SchemeClaimError.
        QCOMPARE(g_log.filter("handler update failed").size(), situation == u"claim-refused" ? 1 : 0);
        if (situation == u"claim-refused")
            QCOMPARE(g_log.last(), "[OAuthCallback] OAuth callback handler update failed; domain=xdg-mime code=4");
        // After a browser refusal the attempt slot is free again: a new attempt reaches the
        // callback wait.
        if (situation == u"browser-refused") {
            f.desktop->browserAccepts = true;
            Running next(*f.flow);
            QTRY_VERIFY(waitingForCallback(*f.flow));
        }
    }

    void schemesFromTheBundle_data()
    {
        QTest::addColumn<QJsonObject>("bundle");
        QTest::addColumn<QStringList>("schemes");
        QTest::newRow("lower-cased") << bundleWithSchemes({"TinDrel", "b"}) << QStringList{"tindrel", "b"};
        // The literal "$(APP_SCHEME)" and the empty string are dropped, and only "tindrel"
        // remains.
        QTest::newRow("unexpanded build variable and empty text ignored")
            << bundleWithSchemes({"$(APP_SCHEME)", "", "tindrel"}) << QStringList{"tindrel"};
        // One non-text entry discards the whole list: {"tindrel", 3} gives no schemes at all.
        QTest::newRow("not a list of texts") << bundleWithSchemes({"tindrel", 3}) << QStringList{};
        QTest::newRow("URL types not a list") << QJsonObject{{"CFBundleURLTypes", QJsonObject{}}} << QStringList{};
    }
    void schemesFromTheBundle()
    {
        QFETCH(QJsonObject, bundle);
        QFETCH(QStringList, schemes);
        QCOMPARE(MacOAuthExternalBrowserFlow::registeredCallbackSchemes(bundle),
                 QSet<QString>(schemes.begin(), schemes.end()));
    }

    // Bundle, callback and incoming URL each use a different letter case, and all three match.
    void schemeLetterCaseDiffers()
    {
        Fixture f(bundleWithSchemes({"TINDREL"}));
        f.desktop->handler = us;
        Running attempt(*f.flow, {}, QUrl("TinDrel://auth-callback"));
        QTRY_VERIFY(waitingForCallback(*f.flow));
        QVERIFY(f.flow->handleIncomingURL(QUrl("tindrel://auth-callback?code=1")));
        QTRY_VERIFY(attempt.finished());
        QVERIFY(!attempt.outcome->error);
    }

    // URLs that are not this attempt's callback never complete it.
    void otherURLsLeaveTheWaitingAttemptAlone_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("another path") << QUrl("tindrel://auth-callback/other?code=1");
        QTest::newRow("another host") << QUrl("tindrel://elsewhere?code=1");
        QTest::newRow("another scheme") << QUrl("https://auth-callback?code=1");
    }
    // Each URL differs from callbackURL in exactly one of path, host or scheme.
    void otherURLsLeaveTheWaitingAttemptAlone()
    {
        QFETCH(QUrl, url);
        Fixture f;
        f.desktop->handler = us;
        Running attempt(*f.flow);
        QTRY_VERIFY(waitingForCallback(*f.flow));
        QVERIFY(!f.flow->handleIncomingURL(url));
        // Not handed to the backend client either: it would spend the attempt's verifier.
        QVERIFY(f.unmatched.isEmpty());
        // One line is logged for the rejected URL, and it never includes the code value.
        QCOMPARE(g_log.size(), 1);
        QVERIFY(!g_log.first().contains("code"));
        QTest::qWait(20);
        QVERIFY(!attempt.finished());
        QVERIFY(f.flow->handleIncomingURL(callbackURL));
        QTRY_VERIFY(attempt.finished());
        QVERIFY(!attempt.outcome->error);
        // With no attempt running, URLs go to the backend client.
        QVERIFY(!f.flow->handleIncomingURL(url));
        QCOMPARE(f.unmatched, QList<QUrl>{url});
    }

    // The second start fails at once with attemptAlreadyInProgress. The first attempt is untouched
    // and completes with its callback.
    void secondAttemptIsRefusedAndTheFirstGoesOn()
    {
        Fixture f;
        f.desktop->handler = us;
        Running first(*f.flow);
        QTRY_VERIFY(waitingForCallback(*f.flow));
        Running second(*f.flow);
        QTRY_VERIFY(second.finished());
        QCOMPARE(failure<MacOAuthExternalBrowserError>(second),
                 MacOAuthExternalBrowserError::attemptAlreadyInProgress());
        QVERIFY(f.flow->handleIncomingURL(callbackURL));
        QTRY_VERIFY(first.finished());
        QCOMPARE(first.outcome->get(), callbackURL);
    }

    // Cancellation at each wait ends the attempt with a cancellation, and whatever arrives
    // late for it changes nothing.
    void cancellation_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("before the first step") << "start";
        QTest::newRow("while the claim is pending") << "claim";
        QTest::newRow("while waiting for the callback") << "callback";
        QTest::newRow("the flow goes away") << "destroyed";
    }
    void cancellation()
    {
        QFETCH(QString, during);
        Fixture f;
        // Only the "claim" row has another handler, so only that row reaches the pending claim.
        // The other rows skip the claim because the handler is already us.
        f.desktop->handler = during == u"claim" ? std::optional(olderCopy) : std::optional(us);
        f.desktop->claim = FakeDesktop::Claim::pending;
        const CancellationToken token;
        if (during == u"start")
            token.cancel();
        Running attempt(*f.flow, token);
        if (during == u"claim") {
            QTRY_VERIFY(f.flow->activeAttempt() && f.flow->activeAttempt()->claimContinuation);
            token.cancel();
        } else if (during == u"callback") {
            QTRY_VERIFY(waitingForCallback(*f.flow));
            token.cancel();
        } else if (during == u"destroyed") {
            QTRY_VERIFY(waitingForCallback(*f.flow));
            // Destroying the flow mid-wait ends the attempt with CancelledError, just as a token
            // does.
            f.flow.reset();
        }
        QTRY_VERIFY(attempt.finished());
        QVERIFY(failure<CancelledError>(attempt));
        if (!f.flow)
            return;
        QVERIFY(!f.flow->activeAttempt());
        // Only the "callback" row got as far as opening the browser.
        QVERIFY(f.desktop->opened.isEmpty() == (during != u"callback"));
        // The system call that was pending finishes late; the late callback finds no attempt.
        f.desktop->pendingClaim.resume(std::monostate{});
        QTest::qWait(20);
        QVERIFY(!f.flow->handleIncomingURL(callbackURL));
        QCOMPARE(f.unmatched, QList<QUrl>{callbackURL});
        // A new attempt is possible at once.
        f.desktop->claim = FakeDesktop::Claim::succeeds;
        Running next(*f.flow);
        QTRY_VERIFY(waitingForCallback(*f.flow));
    }

    void launcherNeedsARedirectWithScheme_data()
    {
        QTest::addColumn<std::optional<QUrl>>("redirect");
        QTest::newRow("none") << std::optional<QUrl>();
        QTest::newRow("no scheme") << std::optional<QUrl>(QUrl("auth-callback"));
    }
    // The launcher refuses a missing or schemeless redirect with missingCallbackScheme and never
    // leaves an attempt active.
    void launcherNeedsARedirectWithScheme()
    {
        QFETCH(std::optional<QUrl>, redirect);
        Fixture f;
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        supabase::SupabaseClient client(QUrl("http://127.0.0.1:1"), "key", options);
        SupabaseOAuthSessionLauncher launcher(client.auth(), f.flow.get());
        const auto outcome = run(launcher.launch(authorizationURL, redirect));
        QCOMPARE(errorOf<MacOAuthExternalBrowserError>(outcome), MacOAuthExternalBrowserError::missingCallbackScheme());
        QVERIFY(!f.flow->activeAttempt());
    }

    // begin succeeds only when idle and returns the ID. finish with a different ID changes
    // nothing, not even lastTerminalOutcome. Finishing the right ID records the outcome once, and
    // a repeat finish fails. The next begin clears the recorded outcome.
    void attemptState()
    {
        using O = OAuthAttemptTerminalOutcome;
        OAuthAttemptState state;
        QVERIFY(!state.isInProgress());
        const QUuid first = QUuid::createUuid();
        QCOMPARE(state.begin(first), std::optional(first));
        QCOMPARE(state.begin(QUuid::createUuid()), std::optional<QUuid>());
        QCOMPARE(state.attemptID, std::optional(first));
        const OAuthAttemptState before = state;
        QVERIFY(!state.finish(QUuid::createUuid(), O::succeeded));
        QCOMPARE(state, before);
        QVERIFY(state.finish(first, O::timedOut));
        QVERIFY(!state.isInProgress());
        QCOMPARE(state.lastTerminalOutcome, std::optional(O::timedOut));
        QVERIFY(!state.finish(first, O::succeeded));
        const QUuid second = QUuid::createUuid();
        QVERIFY(state.begin(second));
        QCOMPARE(state.lastTerminalOutcome, std::optional<O>());
    }

    void runAfterDelayCallsUnlessCancelled_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("runs") << false;
        QTest::newRow("cancelled first") << true;
    }
    // Calls the function with 7 after 30 ms. If the token is cancelled first, the task completes
    // with no call and no error, since get() does not throw.
    void runAfterDelayCallsUnlessCancelled()
    {
        QFETCH(bool, cancel);
        const CancellationToken token;
        QList<int> calls;
        auto task = runAfterDelay<int>(30ms, [&calls](int value) { calls << value; }, 7, token);
        if (cancel)
            token.cancel();
        run(std::move(task)).get();
        QCOMPARE(calls, cancel ? QList<int>{} : QList<int>{7});
    }
};

TINDREL_TEST_MAIN(TestOAuthFlow)
#include "tst_oauthflow.moc"
