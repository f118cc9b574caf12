// The settings workspace on the offscreen platform against a scripted server: the bounded
// preference controls, the retention card, the signed-in states, the restart prompt, account
// deletion and the version footer.
#include "app/AppState.h"
#include "backend/AccountService.h"
#include "backend/AccountServiceError.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/ProcessingModeService.h"
#include "backend/RetentionSettingsService.h"
#include "core/Localizer.h"
#include "core/MemoryPreferences.h"
#include "ui/SettingsScreen.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacInfoPill.h"

#include "../backend/SignedInFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::ScriptedReply;

namespace {

// Each test queues a reply on this path before makeScreen, because showing the screen starts the
// retention load.
const QByteArray retentionPath = "/functions/v1/retention-settings";
const QByteArray deletePath = "/functions/v1/delete-account";

// retentionReply(7, 90) gives {"settings":{"audioRetentionDays":7,"textRetentionDays":90}}. A
// non-empty limits object is added as ,"limits":… before the final brace.
QByteArray retentionReply(qint64 audio, qint64 text, const QByteArray &limits = {})
{
    QByteArray body = "{\"settings\":{\"audioRetentionDays\":" + QByteArray::number(audio)
                      + ",\"textRetentionDays\":" + QByteArray::number(text) + "}";
    if (!limits.isEmpty())
        body += ",\"limits\":" + limits;
    return body + "}";
}

// Runs five passes of pending events, so queued work settles without waiting on any timer.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Lets QTest data columns and QFETCH carry an optional bundle, which footerVersion_data needs.
Q_DECLARE_METATYPE(std::optional<QJsonObject>)

class TestSettingsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInFixture> m_fixture;
    // Preferences and state are recreated in init and released in cleanup, so each test starts
    // from defaults.
    std::unique_ptr<MemoryPreferences> m_preferences;
    std::unique_ptr<AppState> m_state;
    // These raw pointers are created in init and deleted in cleanup, only after the screen that
    // holds them is gone.
    RetentionSettingsService *m_retention = nullptr;
    AccountService *m_account = nullptr;
    SettingsScreen *m_screen = nullptr;
    // Records the URLs, sign-outs and exit statuses the screen requests through its injected
    // callbacks, in place of performing them.
    QList<QUrl> m_opened;
    int m_signOuts = 0;
    QList<int> m_exits;

    // Looks under the screen first and then under its top-level window; it returns null if neither
    // contains the named widget.
    template<typename T>
    T *child(const char *name) const
    {
        auto *found = m_screen->findChild<T *>(QLatin1StringView(name));
        if (!found && m_screen->window())
            found = m_screen->window()->findChild<T *>(QLatin1StringView(name));
        return found;
    }
    // Adds a reply to the queue for the path on the scripted server.
    void reply(const QByteArray &path, const ScriptedReply &answer) { m_fixture->server->enqueue(path, answer); }
    bool waitForLoad()
    {
        return QTest::qWaitFor([this] { return !m_screen->viewModel().retention().isLoading(); }, 5000);
    }

    // A screen over the scripted server; shown, so it starts its retention load at once.
    void makeScreen(bool signedIn, const QString &supportAddress = QStringLiteral("support@tindrel.app"))
    {
        // When signed out, the token is set to an empty string and the email to nullopt.
        m_state->setAccessToken(signedIn ? QStringLiteral("token") : QString());
        m_state->setUserEmail(signedIn ? std::optional(QStringLiteral("a@example.com")) : std::nullopt);
        SettingsViewModel::Dependencies dependencies;
        dependencies.account = m_account;
        dependencies.retention = m_retention;
        // The callbacks only record what they receive, so the tests can assert what the screen
        // asked for without leaving the process.
        dependencies.signOut = [this] { ++m_signOuts; };
        dependencies.openUrl = [this](const QUrl &url) { m_opened << url; };
        dependencies.exitProcess = [this](int status) { m_exits << status; };
        dependencies.supportAddress = supportAddress;
        m_screen = new SettingsScreen(*m_state, std::move(dependencies));
        m_screen->resize(940, 780);
        m_screen->show();
        settle();
    }

private slots:
    void initTestCase() { Localizer::setLanguage(QStringLiteral("en")); }

    // A fresh scripted server and signed-in fixture for each test; if it fails to start, the test
    // fails here.
    void init()
    {
        m_fixture = std::make_unique<SignedInFixture>();
        QVERIFY(m_fixture->start());
        m_preferences = std::make_unique<MemoryPreferences>();
        m_state = std::make_unique<AppState>(*m_preferences, QJsonObject{}, QStringList{});
        // Both services get a 3 s timeout, which the waits of up to 5 s in the tests can outlast.
        m_retention = new RetentionSettingsService(m_fixture->auth.get(), m_fixture->bundle, 3s);
        m_account = new AccountService(m_fixture->auth.get(), m_fixture->bundle, 3s);
        m_opened.clear();
        m_signOuts = 0;
        m_exits.clear();
    }

    // Teardown runs in reverse dependency order: first the screen, which points at the services
    // and state, then the services, then the state and preferences, and last the fixture with its
    // server.
    void cleanup()
    {
        delete m_screen;
        m_screen = nullptr;
        settle();
        delete m_account;
        delete m_retention;
        m_state.reset();
        m_preferences.reset();
        m_fixture.reset();
    }

    // A missing bundle, missing keys, or non-string values all give the placeholder "v- (Build
    // -)"; only two string values give "v1.2.0 (Build 45)".
    void footerVersion_data()
    {
        QTest::addColumn<std::optional<QJsonObject>>("bundle");
        QTest::addColumn<QString>("text");
        QTest::newRow("no bundle") << std::optional<QJsonObject>() << "v- (Build -)";
        QTest::newRow("no version keys") << std::optional(QJsonObject{{"CFBundleIdentifier", "x"}}) << "v- (Build -)";
        QTest::newRow("not text") << std::optional(
            QJsonObject{{"CFBundleShortVersionString", 1.2}, {"CFBundleVersion", QJsonValue::Null}})
                                  << "v- (Build -)";
        QTest::newRow("both") << std::optional(
            QJsonObject{{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "45"}})
                              << "v1.2.0 (Build 45)";
    }
    void footerVersion()
    {
        QFETCH(std::optional<QJsonObject>, bundle);
        QFETCH(QString, text);
        QCOMPARE(SettingsViewModel::versionText(bundle), text);
    }

    void footerShowsTheBundleVersion()
    {
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        makeScreen(true);
        // The expected text is the same placeholder that the data rows give for a bundle without
        // string version values.
        QCOMPARE(child<QLabel>("versionLabel")->text(), QStringLiteral("v- (Build -)"));
    }

    // The stepper and sliders stay in their ranges whatever the clicks, and their labels follow.
    void boundedPreferenceControls_data()
    {
        // The rows 50 up, 1 down, 24 up, 10 down and 12 down expect their start value back, so
        // each sits on a range end. The others move by their step count, for example page size 10
        // with 3 steps gives 13.
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("expected");
        QTest::newRow("page size 50 up") << QByteArray("pageSizeStepper") << 50 << 1 << 50;
        QTest::newRow("page size 1 down") << QByteArray("pageSizeStepper") << 1 << -1 << 1;
        QTest::newRow("page size 10 up 3") << QByteArray("pageSizeStepper") << 10 << 3 << 13;
        QTest::newRow("history font 24 up") << QByteArray("historyFontSlider") << 24 << 1 << 24;
        QTest::newRow("history font 10 down") << QByteArray("historyFontSlider") << 10 << -1 << 10;
        QTest::newRow("transcript font 12 down") << QByteArray("transcriptFontSlider") << 12 << -1 << 12;
        QTest::newRow("transcript font 16 up 2") << QByteArray("transcriptFontSlider") << 16 << 2 << 18;
    }
    void boundedPreferenceControls()
    {
        QFETCH(QByteArray, control);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, expected);
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        // The start value is written to the state before the screen exists, so the control must
        // pick it up when it is built.
        if (control == "pageSizeStepper")
            m_state->setHistoryPageSize(start);
        else if (control == "historyFontSlider")
            m_state->setHistoryFontSize(start);
        else
            m_state->setTranscriptionFontSize(start);
        makeScreen(true);
        if (control == "pageSizeStepper") {
            auto *stepper = child<QSpinBox>(control.constData());
            QCOMPARE(stepper->value(), start);
            stepper->stepBy(steps);
            QCOMPARE(m_state->historyPageSize(), expected);
            QCOMPARE(child<QLabel>("pageSizeValue")->text(), QString::number(expected));
            // The page-size label is checked with the bounded value, for example "Show 13 items
            // per page".
            QCOMPARE(child<QLabel>("pageSizeLabel")->text(), QStringLiteral("Show %1 items per page").arg(expected));
            return;
        }
        auto *slider = child<QSlider>(control.constData());
        QCOMPARE(slider->value(), start);
        // The first action comes before the loop and the loop adds |steps|−1 more, so steps=2
        // triggers two single steps: 16 becomes 18.
        slider->triggerAction(steps > 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        for (int i = 1; i < std::abs(steps); ++i)
            slider->triggerAction(steps > 0 ? QAbstractSlider::SliderSingleStepAdd
                                            : QAbstractSlider::SliderSingleStepSub);
        const bool history = control == "historyFontSlider";
        // The font sizes are stored as doubles, so the expected integer is widened before the
        // comparison.
        QCOMPARE(history ? m_state->historyFontSize() : m_state->transcriptionFontSize(), double(expected));
        QCOMPARE(child<QLabel>(history ? "historyFontValue" : "transcriptFontValue")->text(),
                 QStringLiteral("%1 pt").arg(expected));
        // The sample label's pixel size tracks the chosen point value one to one.
        QCOMPARE(child<QLabel>(history ? "historyFontSample" : "transcriptFontSample")->font().pixelSize(), expected);
    }

    void modePickerListsTheCatalogue()
    {
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        makeScreen(true);
        auto *picker = child<QComboBox>("modePicker");
        const ProcessingModeService &modes = ProcessingModeService::shared();
        // The picker must mirror the shared catalogue in order: the text is the option label and
        // the item data is the model id.
        QCOMPARE(picker->count(), modes.models().size());
        for (int i = 0; i < picker->count(); ++i) {
            QCOMPARE(picker->itemText(i), modes.optionLabel(modes.models()[i]));
            QCOMPARE(picker->itemData(i).toString(), modes.models()[i].id);
        }
        const int last = picker->count() - 1;
        picker->setCurrentIndex(last);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a
        // user choice would.
        emit picker->activated(last);
        QCOMPARE(m_state->processingMode(), modes.models()[last].id);
    }

    // Limits 1-14 with 14 stored: the stepper stops at 14; save waits for a real change; a 409
    // on save shows the service's text in the card and keeps the edit.
    void retentionCard()
    {
        // No limits come with this reply, yet the range label reads 1–14 and the maximum is 14.
        reply(retentionPath, ScriptedReply::json(200, retentionReply(14, 90)));
        makeScreen(true);
        QVERIFY(waitForLoad());
        settle();
        auto *audio = child<QSpinBox>("audioRetentionStepper");
        auto *save = child<SorvelMacButton>("retentionSaveButton");
        QVERIFY(audio->isVisible());
        QCOMPARE(audio->value(), 14);
        QCOMPARE(audio->maximum(), 14);
        QCOMPARE(child<QLabel>("audioRetentionRange")->text(), QStringLiteral("Range: 1–14 days"));
        QVERIFY(!save->isEnabled());
        // At the maximum, a step up leaves 14, so nothing has changed and save stays disabled.
        audio->stepBy(1);
        QCOMPARE(m_screen->viewModel().retention().audioDays(), 14);
        QVERIFY(!save->isEnabled());
        // Stepping down to 13 enables save, and stepping back up to the loaded 14 disables it
        // again: save compares against the loaded value.
        audio->stepBy(-1);
        QVERIFY(save->isEnabled());
        audio->stepBy(1);
        QVERIFY(!save->isEnabled());

        // The text value goes from 90 to 85, which is a real change.
        child<QSpinBox>("textRetentionStepper")->stepBy(-5);
        QVERIFY(save->isEnabled());
        // The 409 is queued before the click, so the save request takes it.
        reply(retentionPath, ScriptedReply::json(409, R"({"error":"conflict"})"));
        save->click();
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->viewModel().retention().isSaving(); }, 5000));
        settle();
        auto *error = child<QLabel>("retentionErrorMessage");
        QVERIFY(error->isVisible());
        // The card shows the service's own 409 text, not the "conflict" from the body, and the
        // edited 85 survives with save still enabled for a retry.
        QCOMPARE(error->text(), MacRetentionSettingsServiceError::httpError(409, "request_failed").description());
        QCOMPARE(m_screen->viewModel().retention().textDays(), 85);
        QVERIFY(save->isEnabled());
    }

    // A reply whose maximum lies below its minimum: the stepper is pinned to the kept value.
    void retentionLimitsUpsideDown()
    {
        // The limits are min 10 and max 5 with 9 stored; the stored value and both bounds all end
        // up at 5.
        reply(retentionPath, ScriptedReply::json(200, retentionReply(9, 90, R"({"audio":{"min":10,"max":5},
                                                                              "text":{"min":1,"max":180}})")));
        makeScreen(true);
        QVERIFY(waitForLoad());
        settle();
        auto *audio = child<QSpinBox>("audioRetentionStepper");
        QCOMPARE(m_screen->viewModel().retention().audioDays(), 5);
        QCOMPARE(audio->value(), 5);
        QCOMPARE(audio->minimum(), 5);
        QCOMPARE(audio->maximum(), 5);
        // Three steps up leave the value at 5, because the range has a single value.
        audio->stepBy(3);
        QCOMPARE(m_screen->viewModel().retention().audioDays(), 5);
    }

    // Signed out: the pill, the account card and the retention footnote; signing in while the
    // page is open loads the retention values of the new session.
    void signedOutThenSignedIn()
    {
        // The 401 answers the first load made while signed out.
        reply(retentionPath, ScriptedReply::json(401, "{}"));
        makeScreen(false);
        QVERIFY(waitForLoad());
        settle();
        QCOMPARE(child<SorvelMacInfoPill>("signedInPill")->title(), QStringLiteral("Signed Out"));
        QVERIFY(child<QLabel>("notSignedInLabel")->isVisible());
        QVERIFY(!child<SorvelMacButton>("logOutButton")->isVisible());
        QVERIFY(child<SorvelMacButton>("contactSupportButton")->isVisible());
        QVERIFY(child<SorvelMacButton>("restoreDefaultsButton")->isVisible());
        QVERIFY(child<QLabel>("retentionSignInFootnote")->isVisible());
        QVERIFY(!child<QSpinBox>("audioRetentionStepper")->isVisible());

        reply(retentionPath, ScriptedReply::json(200, retentionReply(3, 30)));
        m_state->setUserEmail(QStringLiteral("b@example.com"));
        m_state->setAccessToken(QStringLiteral("token-2"));
        // Setting the email and token triggers a second retention request on its own; the wait
        // succeeds only once the server has seen two.
        QVERIFY(QTest::qWaitFor([this] { return m_fixture->server->requests(retentionPath).size() == 2; }, 5000));
        QVERIFY(waitForLoad());
        settle();
        QCOMPARE(child<SorvelMacInfoPill>("signedInPill")->title(), QStringLiteral("Signed In"));
        QVERIFY(child<QSpinBox>("audioRetentionStepper")->isVisible());
        QCOMPARE(child<QSpinBox>("audioRetentionStepper")->value(), 3);
        QCOMPARE(child<QLabel>("currentUserEmail")->text(), QStringLiteral("b@example.com"));

        // The injected signOut here only counts, so the empty token and cleared email come from
        // the screen's own handling.
        child<SorvelMacButton>("logOutButton")->click();
        QVERIFY(m_state->accessToken().isEmpty());
        QVERIFY(!m_state->userEmail());
        QCOMPARE(m_signOuts, 1);
    }

    void supportMail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        // The subject's space is encoded as %20 in the mailto link.
        QTest::newRow("valid") << "support@tindrel.app" << "mailto:support@tindrel.app?subject=Tindrel%20Support";
        // An empty address and a malformed address both open nothing.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not a mail address") << "sup port@@ x" << "";
    }
    void supportMail()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        makeScreen(true, address);
        child<SorvelMacButton>("contactSupportButton")->click();
        if (opened.isEmpty())
            QVERIFY(m_opened.isEmpty());
        else
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
    }

    // Another language raises the prompt; "Later" hides it and keeps the choice; "Restore
    // Default Settings" raises it again; "Restart Now" ends with status 0.
    void restartPrompt()
    {
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        makeScreen(true);
        QVERIFY(!m_screen->restartPrompt());
        auto *picker = child<QComboBox>("languagePicker");
        // The language picker stores the enum as an int in its item data, so the Japanese entry is
        // looked up by that value.
        const int japanese = picker->findData(int(AppLanguage::japanese));
        picker->setCurrentIndex(japanese);
        emit picker->activated(japanese);
        settle();
        QVERIFY(m_screen->restartPrompt());
        QVERIFY(m_screen->restartPrompt()->isVisible());
        QCOMPARE(child<QLabel>("restartPromptMessage")->text(),
                 QStringLiteral("Tindrel must be restarted to update the interface to %1. Your active recording "
                                "session will be saved.")
                     .arg(displayName(AppLanguage::japanese)));
        // Later closes the prompt and clears the alert flag, but the choice is kept in both the
        // state and the stored preference "ja".
        child<SorvelMacButton>("restartLaterButton")->click();
        settle();
        QVERIFY(!m_screen->restartPrompt());
        QVERIFY(!m_state->showRestartAlert());
        QCOMPARE(m_state->appLanguage(), AppLanguage::japanese);
        QCOMPARE(m_preferences->string(QStringLiteral("appLanguage")), std::optional(QStringLiteral("ja")));
        QVERIFY(m_exits.isEmpty());

        // Restoring defaults sets the language back to system, which is another language change,
        // so the prompt returns.
        child<SorvelMacButton>("restoreDefaultsButton")->click();
        settle();
        QVERIFY(m_screen->restartPrompt());
        QCOMPARE(m_state->appLanguage(), AppLanguage::system);
        child<SorvelMacButton>("restartNowButton")->click();
        // Restart Now asks for exit exactly once, with status 0.
        QCOMPARE(m_exits, QList<int>{0});
    }

    // Confirming closes the overlay at once and disables the button while the request runs;
    // a refusal for a renewing plan shows why and keeps the user signed in; success signs out.
    void accountDeletion_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // A 409 with subscription_cancellation_required maps to the cancellation text. A 500 with
        // a non-JSON body maps to the unavailable text. A 200 is a success.
        QTest::newRow("renewing plan")
            << 409 << QByteArray(R"({"error":"subscription_cancellation_required","action":"open_billing_portal"})")
            << AccountServiceError::cancellationRequired().description();
        QTest::newRow("server error") << 500 << QByteArray("<html>oops</html>")
                                      << AccountServiceError::unavailable().description();
        QTest::newRow("deleted") << 200 << QByteArray(R"({"deleted":true})") << QString();
    }
    void accountDeletion()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        reply(retentionPath, ScriptedReply::json(200, retentionReply(7, 90)));
        makeScreen(true);
        QVERIFY(waitForLoad());
        auto *deleteButton = child<SorvelMacButton>("deleteAccountButton");
        deleteButton->click();
        settle();
        QVERIFY(m_screen->deleteConfirmation());
        // Cancelling closes the overlay and must send no delete request.
        child<SorvelMacButton>("cancelDeleteAccountButton")->click();
        settle();
        QVERIFY(!m_screen->deleteConfirmation());
        QVERIFY(m_fixture->server->requests(deletePath).isEmpty());

        deleteButton->click();
        settle();
        bool answered = false;
        // The responder is set just before confirming, and the answered flag proves that the
        // request reached the server.
        m_fixture->server->setResponder(deletePath, [&](const tindrel::test::RecordedRequest &) {
            answered = true;
            return ScriptedReply::json(status, body);
        });
        child<SorvelMacButton>("confirmDeleteAccountButton")->click();
        // Both checks run with no event processing after the click, so the overlay closes and the
        // busy state starts synchronously.
        QVERIFY(!m_screen->viewModel().showingDeleteAccountConfirmation());
        QVERIFY(m_screen->viewModel().isDeletingAccount());
        QCOMPARE(deleteButton->text(), QStringLiteral("Deleting…"));
        QVERIFY(!deleteButton->isEnabled());
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->viewModel().isDeletingAccount(); }, 5000));
        QVERIFY(answered);
        // Exactly one delete request is sent, and the button is enabled again whatever the
        // outcome.
        QCOMPARE(m_fixture->server->requests(deletePath).size(), 1);
        QVERIFY(deleteButton->isEnabled());
        // On success the user is signed out through the injected callback exactly once.
        if (error.isEmpty()) {
            QVERIFY(m_state->accessToken().isEmpty());
            QCOMPARE(m_signOuts, 1);
            return;
        }
        QCOMPARE(child<QLabel>("deleteAccountError")->text(), error);
        QVERIFY(child<QLabel>("deleteAccountError")->isVisible());
        // After a refusal, the original token stays and signOut is never called.
        QCOMPARE(m_state->accessToken(), QStringLiteral("token"));
        QCOMPARE(m_signOuts, 0);
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
