// The sign-in screen's decisions: enabled states, the status panel, the e-mail sign-in, and
// the Google attempt with its watchdog, where only the current attempt may change the screen.
#include "auth/AuthServiceError.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "supabase/AuthError.h"
#include "ui/LoginView.h"
#include "ui/LoginViewModel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tindrel;
using namespace std::chrono_literals;

namespace {

// A sign-in the test finishes by hand.
struct PendingSignIn {
    // Set by the fake as soon as it is called, before it waits, so a test can poll this to know
    // the model really issued the request.
    bool started = false;
    bool finished = false;
    // When set, the fake throws an error carrying exactly this text instead of returning a
    // session, which is the message the model is expected to show.
    std::optional<QString> failure;
    // Read only by the Google fake, and checked there before failure, so a pending sign-in with
    // both set ends as a cancellation.
    bool cancelled = false;
};

// Polls every 5 ms instead of waiting on a signal, so a test releases a sign-in just by setting
// finished; it holds its own shared_ptr, so the flag it watches stays alive even after the test
// swaps in a new PendingSignIn.
QCoro::Task<void> waitUntil(std::shared_ptr<PendingSignIn> pending)
{
    while (!pending->finished)
        co_await sleepFor(5ms);
}

struct SignedInCall {
    QString email;
    AuthTokens tokens;
};

// The refresh token is the access token plus "-refresh", so sessionFor(x, "pw-token") gives the
// pair ("pw-token", "pw-token-refresh") that the password test compares against.
supabase::Session sessionFor(const QString &email, const QString &access)
{
    supabase::Session session;
    session.accessToken = access;
    session.refreshToken = access + QStringLiteral("-refresh");
    session.user.email = email;
    return session;
}

} // namespace

class TestLoginViewModel : public QObject {
    Q_OBJECT

    QList<SignedInCall> m_signedIn;
    // The fakes copy these pointers when called, so replacing one after a call gives the next call
    // a fresh PendingSignIn while the running call keeps watching the old one.
    std::shared_ptr<PendingSignIn> m_password;
    std::shared_ptr<PendingSignIn> m_google;
    QStringList m_passwordRequests;
    QList<QUrl> m_googleRequests;
    QList<CancellationToken> m_googleTokens;
    QString m_redirect = QStringLiteral("tindrel://auth-callback");
    std::optional<QString> m_stateEmail;
    // Copied into the Google session's user e-mail at call time; resetting it yields a session
    // with no e-mail, which is how the fallback to the state's e-mail is reached.
    std::optional<QString> m_googleEmail = QStringLiteral("g@example.com");

    // Every fake records what it was asked for before it waits. The 120 s default watchdog is long
    // enough that it only fires in tests that pass a short delay.
    LoginViewModel::Dependencies dependencies(std::chrono::milliseconds watchdog = 120s)
    {
        LoginViewModel::Dependencies deps;
        // The request is recorded as "email|password" before anything else, so the tests see
        // exactly what was sent and how many times, including untrimmed spaces.
        deps.passwordSignIn = [this](QString email, QString password) -> QCoro::Task<supabase::Session> {
            m_passwordRequests << email + u'|' + password;
            auto pending = m_password;
            pending->started = true;
            co_await waitUntil(pending);
            // A failing sign-in throws an API error with status 400 and the scripted text; the
            // failure test expects that text verbatim on the screen.
            if (pending->failure)
                throw supabase::AuthError(supabase::AuthError::Kind::Api, *pending->failure, 400);
            co_return sessionFor(QStringLiteral("server@example.com"), QStringLiteral("pw-token"));
        };
        // The redirect and the cancellation token are both kept, so tests can check which callback
        // address was used and whether the model cancelled the browser attempt.
        deps.googleSignIn = [this](QUrl redirect, CancellationToken token) -> QCoro::Task<BackendSession> {
            m_googleRequests << redirect;
            m_googleTokens << token;
            auto pending = m_google;
            // Taken before the coroutine suspends, so a later change to m_googleEmail does not
            // alter a sign-in already running.
            auto email = m_googleEmail;
            pending->started = true;
            co_await waitUntil(pending);
            if (pending->cancelled)
                throw AuthServiceError::oauthCancelled(OAuthProviderKind::google);
            if (pending->failure)
                throw AuthServiceError::oauthFailed(OAuthProviderKind::google, *pending->failure);
            BackendSession session;
            session.accessToken = QStringLiteral("google-token");
            session.refreshToken = QStringLiteral("google-refresh");
            session.user.email = email;
            co_return session;
        };
        deps.redirectURI = [this] { return m_redirect; };
        deps.currentUserEmail = [this] { return m_stateEmail; };
        deps.watchdogDelay = watchdog;
        return deps;
    }

    // The callback only appends to m_signedIn; that list is the sole evidence that a session
    // reached the app, and its size counts the hand-overs.
    std::unique_ptr<LoginViewModel> makeModel(std::chrono::milliseconds watchdog = 120s)
    {
        return std::make_unique<LoginViewModel>(
            dependencies(watchdog),
            [this](const QString &email, const AuthTokens &tokens) { m_signedIn.append({email, tokens}); });
    }

private slots:
    void initTestCase() { Localizer::setLanguage(QStringLiteral("en")); }

    // Fresh PendingSignIn objects for each test, because cleanup marks the previous ones finished
    // and a reused one would end the next sign-in at once.
    void init()
    {
        m_signedIn.clear();
        m_password = std::make_shared<PendingSignIn>();
        m_google = std::make_shared<PendingSignIn>();
        m_passwordRequests.clear();
        m_googleRequests.clear();
        m_googleTokens.clear();
        m_redirect = QStringLiteral("tindrel://auth-callback");
        m_stateEmail.reset();
        m_googleEmail = QStringLiteral("g@example.com");
    }

    void cleanup()
    {
        // Let the fake sign-ins still waiting end, so no coroutine outlives the test.
        m_password->finished = true;
        m_google->finished = true;
        // 30 ms gives waitUntil's 5 ms polling several turns to notice finished and let the fakes
        // return before the next test starts.
        QTest::qWait(30);
    }

    void enabledStates_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signIn");
        // Sign-in needs both fields non-empty; the Google button does not depend on them.
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("no password") << "a@b.c" << "" << false;
        QTest::newRow("no e-mail") << "" << "secret" << false;
        QTest::newRow("both given") << "a@b.c" << "secret" << true;
        // A single space counts as a password, so the model checks for emptiness, not for blank
        // text.
        QTest::newRow("a space is a password") << "a@b.c" << " " << true;
        QTest::newRow("emoji and CJK") << "a@b.c" << "🔑密碼パス" << true;
    }
    void enabledStates()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, signIn);
        auto model = makeModel();
        model->setEmail(email);
        model->setPassword(password);
        QCOMPARE(model->isSignInEnabled(), signIn);
        // Google sign-in is enabled whatever the fields hold, including both empty.
        QVERIFY(model->isGoogleEnabled());
        QCOMPARE(model->statusPanel().title, QStringLiteral("Ready to sign in"));
    }

    void passwordSignInSendsWhatWasTypedOnceAndHandsOnTheSession()
    {
        auto model = makeModel();
        model->setEmail(QStringLiteral("typed@example.com"));
        model->setPassword(QStringLiteral(" "));
        for (int i = 0; i < 20; ++i) // clicking fast does not send twice
            model->signIn();
        // Polled, so the check also holds if the fake only starts once the event loop runs the
        // model's task.
        QTRY_VERIFY(m_password->started);
        // One request despite twenty clicks, and the space is sent as typed.
        QCOMPARE(m_passwordRequests, QStringList{QStringLiteral("typed@example.com| ")});
        QVERIFY(model->isLoading());
        QVERIFY(!model->isSignInEnabled());
        QVERIFY(!model->isGoogleEnabled());
        QCOMPARE(model->statusPanel().title, QStringLiteral("Verifying credentials"));

        m_password->finished = true;
        QTRY_COMPARE(m_signedIn.size(), 1);
        // The e-mail handed on comes from the server's session, not from what was typed.
        QCOMPARE(m_signedIn[0].email, QStringLiteral("server@example.com"));
        QCOMPARE(m_signedIn[0].tokens, (AuthTokens{QStringLiteral("pw-token"), QStringLiteral("pw-token-refresh")}));
        QVERIFY(!model->isLoading());
    }

    void passwordFailureShowsTheServersMessageAndKeepsTheFields()
    {
        auto model = makeModel();
        model->setEmail(QStringLiteral("a@b.c"));
        model->setPassword(QStringLiteral("wrong"));
        // The failure is scripted and released before signIn, so the fake throws on its first
        // check instead of waiting.
        m_password->failure = QStringLiteral("Invalid login credentials");
        m_password->finished = true;
        model->signIn();
        QTRY_VERIFY(!model->isLoading());
        QCOMPARE(model->error(), std::optional<QString>(QStringLiteral("Invalid login credentials")));
        const auto panel = model->statusPanel();
        QCOMPARE(panel.title, QStringLiteral("Sign-in failed"));
        QCOMPARE(panel.detail, QStringLiteral("Invalid login credentials"));
        QCOMPARE(model->email(), QStringLiteral("a@b.c"));
        QCOMPARE(model->password(), QStringLiteral("wrong"));
        QVERIFY(m_signedIn.isEmpty());
        // A new try clears the message.
        m_password = std::make_shared<PendingSignIn>();
        // The fresh pending installed just above keeps this second try waiting, so the check below
        // sees the state straight after the click rather than another failure.
        model->signIn();
        // Not polled: clearing the old error happens within the signIn call itself.
        QVERIFY(!model->error());
    }

    void attemptBookkeeping()
    {
        auto model = makeModel();
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        // beginAttempt hands back the id only when no attempt is running; the second id is refused
        // while the first is current.
        QCOMPARE(model->beginAttempt(first), std::optional<QUuid>(first));
        QCOMPARE(model->beginAttempt(second), std::nullopt);
        // Finishing with an id that is not the current attempt returns false and changes nothing:
        // the first attempt still runs and no outcome is recorded.
        QVERIFY(!model->finishAttempt(second, LoginViewModel::AttemptOutcome::failed));
        QVERIFY(model->isGoogleAttemptInProgress());
        QCOMPARE(model->lastAttemptOutcome(), std::nullopt);
        QVERIFY(model->finishAttempt(first, LoginViewModel::AttemptOutcome::timedOut));
        QVERIFY(!model->isGoogleAttemptInProgress());
        QCOMPARE(model->lastAttemptOutcome(), std::optional(LoginViewModel::AttemptOutcome::timedOut));
        // Once finished, the same id is refused again, so a late result cannot overwrite the
        // recorded timedOut.
        QVERIFY(!model->finishAttempt(first, LoginViewModel::AttemptOutcome::succeeded));
    }

    void googleSuccessCancelsTheWatchdog()
    {
        // 300 ms is short enough that the 400 ms wait below runs past the point where the watchdog
        // would have fired.
        auto model = makeModel(300ms);
        model->signInWithGoogle();
        model->signInWithGoogle(); // a second click does nothing
        QTRY_VERIFY(m_google->started);
        QCOMPARE(m_googleRequests, QList<QUrl>{QUrl(QStringLiteral("tindrel://auth-callback"))});
        QVERIFY(!model->isGoogleEnabled());
        QVERIFY(!model->isSignInEnabled());
        QCOMPARE(model->statusPanel().title, QStringLiteral("Verifying credentials"));
        QVERIFY(model->isWatchdogRunning());

        m_google->finished = true;
        QTRY_COMPARE(m_signedIn.size(), 1);
        QCOMPARE(m_signedIn[0].email, QStringLiteral("g@example.com"));
        QCOMPARE(m_signedIn[0].tokens.accessToken, QStringLiteral("google-token"));
        QVERIFY(!model->isWatchdogRunning());
        QCOMPARE(model->lastAttemptOutcome(), std::optional(LoginViewModel::AttemptOutcome::succeeded));
        QTest::qWait(400); // past the watchdog's delay: nothing more happens
        QVERIFY(!model->error());
        // Success leaves the token given to the sign-in uncancelled; only the watchdog cancels it.
        QVERIFY(!m_googleTokens[0].isCancelled());
    }

    void watchdogEndsTheAttemptAndALateSessionIsDropped()
    {
        // With 100 ms and finished still false, the watchdog fires while the fake is waiting.
        auto model = makeModel(100ms);
        model->signInWithGoogle();
        // The only error that can come here is the watchdog's, since the fake never fails on its
        // own.
        QTRY_VERIFY(model->error().has_value());
        QCOMPARE(model->lastAttemptOutcome(), std::optional(LoginViewModel::AttemptOutcome::timedOut));
        QCOMPARE(m_googleTokens.size(), 1);
        QVERIFY(m_googleTokens[0].isCancelled()); // the browser attempt is ended
        // The expected text is built the same way as an ordinary OAuth failure, with the localized
        // timed-out message as its reason.
        QCOMPARE(
            *model->error(),
            AuthServiceError::oauthFailed(OAuthProviderKind::google, localized("auth.oauth.timed_out")).description());
        QCOMPARE(model->statusPanel().title, QStringLiteral("Sign-in failed"));
        QVERIFY(model->isGoogleEnabled());

        m_google->finished = true; // the browser answers after all
        QTest::qWait(100);
        // The session from the ended attempt never reaches the sign-in callback, and the recorded
        // outcome stays timedOut.
        QVERIFY(m_signedIn.isEmpty());
        QCOMPARE(model->lastAttemptOutcome(), std::optional(LoginViewModel::AttemptOutcome::timedOut));
    }

    void googleFailures_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("outcome");
        // The outcome column carries the enum as an int and is compared as an int below.
        QTest::newRow("cancelled") << true << QString() << int(LoginViewModel::AttemptOutcome::cancelled);
        QTest::newRow("failed") << false << QStringLiteral("boom") << int(LoginViewModel::AttemptOutcome::failed);
    }
    void googleFailures()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, failure);
        QFETCH(int, outcome);
        auto model = makeModel();
        m_google->cancelled = cancelled;
        // An empty failure leaves the field unset, so the "cancelled" row throws only the
        // cancellation.
        if (!failure.isEmpty())
            m_google->failure = failure;
        m_google->finished = true;
        model->signInWithGoogle();
        QTRY_VERIFY(model->error().has_value());
        QCOMPARE(int(*model->lastAttemptOutcome()), outcome);
        const auto expected = cancelled ? AuthServiceError::oauthCancelled(OAuthProviderKind::google)
                                        : AuthServiceError::oauthFailed(OAuthProviderKind::google, failure);
        QCOMPARE(*model->error(), expected.description());
        // A failed or cancelled attempt also stops the watchdog.
        QVERIFY(!model->isWatchdogRunning());
    }

    void redirectThatDoesNotParseFailsAtOnceAndAllowsANewAttempt()
    {
        auto model = makeModel();
        // The expected error carries this fixed reason text even though the language is English.
        m_redirect = QStringLiteral("not a url ::");
        model->signInWithGoogle();
        QTRY_VERIFY(model->error().has_value());
        QCOMPARE(*model->error(),
                 AuthServiceError::oauthFailed(OAuthProviderKind::google, QStringLiteral("缺少有效的回调地址"))
                     .description());
        // The Google sign-in is never called when the redirect does not parse.
        QVERIFY(m_googleRequests.isEmpty());
        m_redirect = QStringLiteral("tindrel://auth-callback");
        model->signInWithGoogle();
        // The failed attempt was finished, so a new one is accepted and reaches the fake.
        QTRY_VERIFY(m_google->started);
    }

    void googleSessionWithoutEmailFallsBackToTheStatesEmail()
    {
        // No e-mail in the Google session, so the one from currentUserEmail is passed on instead.
        m_googleEmail.reset();
        m_stateEmail = QStringLiteral("state@example.com");
        auto model = makeModel();
        m_google->finished = true;
        model->signInWithGoogle();
        QTRY_COMPARE(m_signedIn.size(), 1);
        QCOMPARE(m_signedIn[0].email, QStringLiteral("state@example.com"));

        m_stateEmail.reset();
        m_google = std::make_shared<PendingSignIn>();
        m_google->finished = true;
        model->signInWithGoogle();
        QTRY_COMPARE(m_signedIn.size(), 2);
        // With neither e-mail available, the session is still handed on, with an empty e-mail.
        QCOMPARE(m_signedIn[1].email, QString());
    }

    void screenFollowsTheModel()
    {
        // The widgets show what the model decides: fields feed it, buttons follow its states.
        QList<QUrl> opened;
        // The view is built over the same fakes; the empty second argument is the sign-in
        // callback, and the third collects every URL the screen asks to open.
        LoginView view(dependencies(), {}, [&opened](const QUrl &url) { opened << url; });
        auto *email = view.findChild<QLineEdit *>(QStringLiteral("emailField"));
        auto *password = view.findChild<QLineEdit *>(QStringLiteral("passwordField"));
        auto *signIn = view.findChild<QAbstractButton *>(QStringLiteral("signInButton"));
        QVERIFY(email && password && signIn);
        QVERIFY(!signIn->isEnabled());
        // A 10,000-character local part still enables sign-in; no length limit applies.
        email->setText(QString(10000, u'x') + QStringLiteral("@example.com"));
        password->setText(QStringLiteral("🔑密碼"));
        QVERIFY(signIn->isEnabled());
        QCOMPARE(view.viewModel().password(), QStringLiteral("🔑密碼"));
        QTest::keyClick(password, Qt::Key_Return); // Return does not sign in
        QVERIFY(!view.viewModel().isLoading());
        QTest::mouseClick(signIn, Qt::LeftButton);
        // Loading is set within the click, so no polling is needed.
        QVERIFY(view.viewModel().isLoading());
        QVERIFY(!signIn->isEnabled());

        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("forgotPasswordButton")), Qt::LeftButton);
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("needAccountButton")), Qt::LeftButton);
        // Both links go through the injected URL opener, never to the platform.
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[0].toString().startsWith(u"mailto:"));
        // FullyEncoded shows spaces as %20, so the subject is matched in its encoded form.
        QVERIFY(opened[0].toString(QUrl::FullyEncoded).endsWith(u"?subject=Tindrel%20Password%20Recovery"));
        QVERIFY(opened[1].toString(QUrl::FullyEncoded).endsWith(u"?subject=Tindrel%20Account%20Request"));
    }
};

QTEST_MAIN(TestLoginViewModel)
#include "tst_loginviewmodel.moc"
