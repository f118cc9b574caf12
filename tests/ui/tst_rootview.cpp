// The composed window: signing in with a password against the local backend, the workspace
// with its sidebar, the recording workspace bound to the state, the menus, and the
// UI-testing mode.
#include "MemorySessionStorage.h"
#include "app/AppState.h"
#include "capture/PlaybackService.h"
#include "core/Localizer.h"
#include "core/MemoryPreferences.h"
#include "supabase/SupabaseClient.h"
#include "support/BackendProcess.h"
#include "support/TestSupport.h"
#include "ui/HomeView.h"
#include "ui/LoginView.h"
#include "ui/MainTabView.h"
#include "ui/MainWindow.h"
#include "ui/WaveformView.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace tindrel;

namespace {
// Seeded into the local backend at start, so a password sign-in succeeds only with this pair.
const QString demoEmail = QStringLiteral("demo@tindrel.local");
const QString demoPassword = QStringLiteral("tindrel-demo");
} // namespace

class TestRootView : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // False when the backend could not be started; only the test that needs it skips.
    bool m_serverUp = false;
    std::unique_ptr<supabase::SupabaseClient> m_client;
    MemoryPreferences m_preferences;
    std::unique_ptr<AppState> m_state;
    // Counts of the capture actions the window triggered through the fakes.
    int m_starts = 0;
    int m_stops = 0;
    int m_retries = 0;
    QStringList m_copied;
    QStringList m_pasted;
    QList<QUrl> m_opened;

    // Capture actions are only counted or recorded, the level meter always reads -20, password
    // sign-in goes to the real local backend, and sign-in and sign-out write the state that the
    // window follows.
    RootDependencies dependencies(bool uiTesting = false)
    {
        RootDependencies deps;
        deps.uiTesting = uiTesting;
        deps.capture.start = [this] { ++m_starts; };
        deps.capture.stop = [this] { ++m_stops; };
        deps.capture.retry = [this] { ++m_retries; };
        deps.capture.copy = [this](const QString &text) { m_copied << text; };
        deps.capture.paste = [this](const QString &text) { m_pasted << text; };
        deps.capture.meterProvider = [] { return std::optional<float>(-20.f); };
        deps.openUrl = [this](const QUrl &url) { m_opened << url; };
        deps.login.passwordSignIn = [this](QString email, QString password) {
            return m_client->auth().signInWithPassword(std::move(email), std::move(password));
        };
        deps.signIn = [this](const QString &email, const AuthTokens &tokens) {
            m_state->setUserEmail(email);
            m_state->setAccessToken(tokens.accessToken);
        };
        deps.signOut = [this] {
            m_state->setAccessToken(QString());
            m_state->setUserEmail(std::nullopt);
        };
        return deps;
    }

    // Null when the content is not the tab view or the current workspace is not the recording one,
    // which is how tests tell whether that workspace is shown.
    static HomeView *homeOf(MainWindow &window)
    {
        auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
        return tabs ? qobject_cast<HomeView *>(tabs->currentWorkspace()) : nullptr;
    }

    // A null root gives null instead of a crash.
    template<typename W = QWidget>
    static W *child(QWidget *root, const char *name)
    {
        return root ? root->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }

    // Signs in through the state alone, without the backend.
    void signInDirectly()
    {
        m_state->setUserEmail(demoEmail);
        m_state->setAccessToken(QStringLiteral("token"));
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        // An in-memory backend with the demo user seeded; the client keeps its session in memory
        // too.
        m_serverUp =
            m_backend.start({QStringLiteral("--memory"), QStringLiteral("--password-iterations"),
                             QStringLiteral("1000"), QStringLiteral("--seed-user"), demoEmail + u':' + demoPassword});
        if (m_serverUp) {
            supabase::SupabaseClientOptions options;
            options.auth.storage = std::make_shared<MemorySessionStorage>();
            m_client = std::make_unique<supabase::SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        }
    }

    void init()
    {
        // A fresh state for every test, while m_preferences is the same object throughout.
        m_state = std::make_unique<AppState>(m_preferences, QJsonObject{}, QStringList{});
        m_starts = m_stops = m_retries = 0;
        m_copied.clear();
        m_pasted.clear();
        m_opened.clear();
    }

    void signInWorkAndSignOut()
    {
        // The skip message carries the backend's own error.
        if (!m_serverUp)
            QSKIP(qPrintable(QStringLiteral("local backend unavailable: ") + m_backend.error()));
        MainWindow window(*m_state, dependencies());
        window.show();
        QCOMPARE(window.content(), MainWindow::Content::signIn);
        QVERIFY(!window.signOutAction()->isEnabled());

        // A wrong password: one clear message, the screen stays.
        auto *login = qobject_cast<LoginView *>(window.contentWidget());
        QVERIFY(login);
        QTest::keyClicks(child<QLineEdit>(login, "emailField"), demoEmail);
        QTest::keyClicks(child<QLineEdit>(login, "passwordField"), QStringLiteral("wrong"));
        QTest::mouseClick(child(login, "signInButton"), Qt::LeftButton);
        // Polled, because the wrong password is rejected by the real backend.
        QTRY_VERIFY(login->viewModel().error().has_value());
        QCOMPARE(child<QLabel>(login, "loginStatusTitle")->text(), QStringLiteral("Sign-in failed"));
        QVERIFY(!child<QLabel>(login, "loginStatusDetail")->text().isEmpty());

        // Cleared first, since keyClicks appends to what the field holds.
        child<QLineEdit>(login, "passwordField")->clear();
        QTest::keyClicks(child<QLineEdit>(login, "passwordField"), demoPassword);
        QTest::mouseClick(child(login, "signInButton"), Qt::LeftButton);
        QTRY_COMPARE(window.content(), MainWindow::Content::workspace);
        QVERIFY(window.signOutAction()->isEnabled());
        auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
        QVERIFY(tabs);
        QCOMPARE(child<QLabel>(tabs, "brandSubtitle")->text(), demoEmail);
        QCOMPARE(tabs->selectedTab(), MainTabView::Tab::home);
        // The width limit of 1180 may be set on the window or on the tab view, so any of the three
        // counts.
        QVERIFY(window.minimumSizeHint().width() >= 1180 || window.minimumSize().width() >= 1180
                || tabs->minimumWidth() >= 1180);

        // "New Recording" from another tab shows the recording workspace and starts nothing.
        QTest::mouseClick(child(tabs, "history_nav_button"), Qt::LeftButton);
        QCOMPARE(tabs->selectedTab(), MainTabView::Tab::history);
        // While the history tab is selected the recording workspace is not the current one.
        QVERIFY(!homeOf(window));
        QTest::mouseClick(child(tabs, "newRecordingButton"), Qt::LeftButton);
        QCOMPARE(tabs->selectedTab(), MainTabView::Tab::home);
        QVERIFY(homeOf(window));
        // "New Recording" only switches tabs; it does not call start.
        QCOMPARE(m_starts, 0);

        // Support opens a mail to the support address.
        QTest::mouseClick(child(tabs, "supportButton"), Qt::LeftButton);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].toString(QUrl::FullyEncoded).endsWith(u"?subject=Tindrel%20Support"));

        // Sign-out clears the token and e-mail in the state, and the window returns to the sign-in
        // screen.
        window.signOutAction()->trigger();
        QCOMPARE(window.content(), MainWindow::Content::signIn);
        QVERIFY(qobject_cast<LoginView *>(window.contentWidget()));
        QVERIFY(!window.signOutAction()->isEnabled());
    }

    void menusWorkWhateverTheScreen()
    {
        MainWindow window(*m_state, dependencies());
        QCOMPARE(window.startRecordingAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        QCOMPARE(window.stopRecordingAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(window.startRecordingAction()->isEnabled());
        window.startRecordingAction()->trigger(); // even on the sign-in screen
        window.stopRecordingAction()->trigger();
        QCOMPARE(m_starts, 1);
        QCOMPARE(m_stops, 1);
        QVERIFY(!window.signOutAction()->isEnabled());
        // A state change enables sign-out in the same window, without recreating it.
        signInDirectly();
        QVERIFY(window.signOutAction()->isEnabled());
        // The sidebar's sign-out is the same as the menu's.
        QTest::mouseClick(child(window.contentWidget(), "sidebarSignOutButton"), Qt::LeftButton);
        QCOMPARE(window.content(), MainWindow::Content::signIn);
    }

    void uiTestingModeShowsTheHistoryWorkspaceOnly()
    {
        MainWindow window(*m_state, dependencies(true));
        // UI-testing mode shows only the history workspace, before and after sign-in.
        QCOMPARE(window.content(), MainWindow::Content::historyOnly);
        QVERIFY(!window.findChild<MainTabView *>());
        QVERIFY(!window.findChild<LoginView *>());
        signInDirectly();
        QCOMPARE(window.content(), MainWindow::Content::historyOnly);
    }

    void recordingWorkspaceFollowsTheState()
    {
        signInDirectly();
        MainWindow window(*m_state, dependencies());
        window.show();
        HomeView *home = homeOf(window);
        QVERIFY(home);
        auto *record = child<QAbstractButton>(home, "recordButton");
        QCOMPARE(record->text(), QStringLiteral("Start Recording"));
        QTest::mouseClick(record, Qt::LeftButton);
        QCOMPARE(m_starts, 1);

        // The state's recording flag starts the level timer; the button is not what changes the
        // view.
        m_state->setIsRecording(true);
        QVERIFY(home->isLevelTimerRunning());
        QCOMPARE(record->text(), QStringLiteral("Stop Recording"));
        QVERIFY(child(home, "waveform")->isVisible());
        // The duration grows as the timer runs, so polling waits for at least 0.1 s.
        QTRY_VERIFY(home->model().recordingDuration() >= 0.1);
        // With the meter fixed at -20, the newest level is expected to be 0.5.
        QVERIFY(qAbs(home->model().levels().last() - 0.5) < 1e-6);
        QTest::mouseClick(record, Qt::LeftButton);
        QCOMPARE(m_stops, 1);

        m_state->setIsRecording(false);
        m_state->setIsTranscribing(true);
        QVERIFY(!home->isLevelTimerRunning());
        // Ending the recording resets the duration to zero.
        QCOMPARE(home->model().recordingDuration(), 0.0);
        QVERIFY(child(home, "transcribingNote")->isVisible());
        m_state->setCanRetryLastTranscription(true);
        QVERIFY(!child(home, "retryButton")->isVisible()); // hidden while a run is in progress
        m_state->setIsTranscribing(false);
        QVERIFY(child(home, "summaryTiles")->isVisible());
        QVERIFY(child(home, "retryButton")->isVisible());
        QTest::mouseClick(child(home, "retryButton"), Qt::LeftButton);
        QCOMPARE(m_retries, 1);

        // The transcript: empty, then edited in place, then very long.
        QCOMPARE(child<QLabel>(home, "characterCount")->text(), QStringLiteral("No transcript yet"));
        QTest::mouseClick(child(home, "copyButton"), Qt::LeftButton);
        // Copy with no transcript passes an empty string once.
        QCOMPARE(m_copied, QStringList{QString()});
        auto *editor = child<QPlainTextEdit>(home, "transcriptEditor");
        QTest::keyClicks(editor, QStringLiteral("hello"));
        // Typing is written into the state at once.
        QCOMPARE(m_state->transcriptionText(), QStringLiteral("hello"));
        QCOMPARE(child<QLabel>(home, "characterCount")->text(), QStringLiteral("5 characters"));
        const QString longText(100000, u'a');
        editor->selectAll();
        // Replaces the five typed characters with 100,000.
        editor->insertPlainText(longText);
        QCOMPARE(m_state->transcriptionText().size(), 100000);
        QCOMPARE(child<QLabel>(home, "characterCount")->text(), QStringLiteral("100000 characters"));
        QTest::mouseClick(child(home, "pasteButton"), Qt::LeftButton);
        QCOMPARE(m_pasted.last().size(), 100000);

        // "Load Preview" with no recording does nothing.
        QTest::mouseClick(child(home, "loadPreviewButton"), Qt::LeftButton);
        QVERIFY(!home->player().isLoaded());
        // Without a recording nothing is loaded and the preview line stays hidden.
        QVERIFY(!child(home, "previewLine")->isVisible());

        // A new tab and back: the level display starts empty, the transcript is still there.
        m_state->setIsRecording(true);
        // The duration must be above zero before leaving, so the check after returning shows a
        // reset.
        QTRY_VERIFY(home->model().recordingDuration() > 0);
        auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
        tabs->select(MainTabView::Tab::statistics);
        QTRY_VERIFY(!homeOf(window));
        tabs->select(MainTabView::Tab::home);
        home = homeOf(window);
        QVERIFY(home->isLevelTimerRunning()); // shown while recording: the timer runs again
        // The workspace made on return starts its duration anew, below 0.2 s.
        QVERIFY(home->model().recordingDuration() < 0.2);
        QCOMPARE(child<QPlainTextEdit>(home, "transcriptEditor")->toPlainText().size(), 100000);
        m_state->setIsRecording(false);
    }

    void warningAndProgressNearTheLimit()
    {
        signInDirectly();
        m_state->setIsRecording(true);
        MainWindow window(*m_state, dependencies());
        window.show();
        HomeView *home = homeOf(window);
        QVERIFY(home);
        // 1,999 ticks show no warning and the 2,000th shows it; since "Elapsed 01:40" is 100 s,
        // each tick counts as 0.05 s.
        for (int i = 0; i < 1999; ++i)
            home->levelTick();
        QVERIFY(!child(home, "limitWarning")->isVisible());
        home->levelTick();
        QVERIFY(child(home, "limitWarning")->isVisible());
        QCOMPARE(child<QLabel>(home, "elapsedTime")->text(), QStringLiteral("Elapsed 01:40"));
        QVERIFY(child<QLabel>(home, "limitWarningText")->text().contains(u"20"));
    }

    void brandShowsProWorkspaceWithoutAnEmail()
    {
        // A token without an e-mail still shows the workspace, and the brand subtitle falls back
        // to "Pro Workspace".
        m_state->setAccessToken(QStringLiteral("token"));
        MainWindow window(*m_state, dependencies());
        QCOMPARE(child<QLabel>(window.contentWidget(), "brandSubtitle")->text(), QStringLiteral("Pro Workspace"));
    }

    void everyControlHasANameForTestsAndScreenReaders()
    {
        signInDirectly();
        // Both screens are checked: the workspace first, then the sign-in screen after the token
        // is cleared.
        for (bool signedIn : {true, false}) {
            if (!signedIn)
                m_state->setAccessToken(QString());
            MainWindow window(*m_state, dependencies());
            // Processes pending events so children created later are in place before the search.
            QCoreApplication::processEvents();
            for (auto *control : window.contentWidget()->findChildren<QWidget *>()) {
                const bool interactive = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                                         || qobject_cast<QPlainTextEdit *>(control);
                // Scroll bars and Qt's internal "qt_" children are skipped; every other button,
                // line edit and text editor needs both names.
                if (!interactive || control->inherits("QScrollBar") || control->objectName().startsWith(u"qt_"))
                    continue;
                QVERIFY2(!control->objectName().isEmpty(), control->metaObject()->className());
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            }
        }
    }
};

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
