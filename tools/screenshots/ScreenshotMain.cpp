// Renders each screen and state of the window in English, Simplified Chinese and Japanese to
// PNG files, for a designer's eye. Run through scripts/screenshots (fixed fonts, offscreen).
#include "app/AppState.h"
#include "auth/AuthServiceError.h"
#include "auth/OAuthDesktopIntegration.h"
#include "billing/SubscriptionBackend.h"
#include "billing/SubscriptionService.h"
#include "billing/SubscriptionServiceError.h"
#include "core/AsyncSupport.h"
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/MemoryPreferences.h"
#include "history/StatisticsServiceProtocol.h"
#include "supabase/AuthError.h"
#include "ui/HistoryView.h"
#include "ui/HomeView.h"
#include "ui/LoginView.h"
#include "ui/MainTabView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsScreen.h"
#include "ui/StatisticsView.h"
#include "ui/SubscriptionView.h"
#include "ui/components/Typography.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

using namespace tindrel;

namespace {

// Runs the event loop several times so that events posted while earlier ones are handled also get
// processed before the next step. A single pass can leave such follow-up work queued.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Password sign-in that always fails with an API auth error, status 400, so the sign-in error
// scene shows a refusal. Both arguments are ignored. The throw happens when the coroutine body
// runs.
QCoro::Task<supabase::Session> refusePassword(QString, QString)
{
    throw supabase::AuthError(supabase::AuthError::Kind::Api, QStringLiteral("Invalid login credentials"), 400,
                              QStringLiteral("invalid_credentials"));
    co_return {};
}

// Google sign-in that sleeps for an hour and so never completes within a run. The login view stays
// in its waiting state when the screenshot is taken.
QCoro::Task<BackendSession> waitForever(QUrl, CancellationToken)
{
    co_await sleepFor(std::chrono::hours(1));
    co_return {};
}

// Figures of a month of steady use, or a failure, or a reply that never comes.
class ScreenshotStatistics : public StatisticsServiceProtocol {
public:
    // figures yields fixed numbers, failure throws a 503 DomainError, and pending sleeps an hour
    // so the view is still loading when grabbed.
    enum class Mode { figures, failure, pending };
    // One instance is shared by the whole run, so this value persists across scenes and languages.
    // showStatistics sets it each time before the statistics tab is selected.
    Mode mode = Mode::figures;

    // The three strings and the time range are ignored. Only includeTrends changes the reply, by
    // deciding whether the daily trend list is filled.
    QCoro::Task<StatisticsResponse> fetchStatistics(QString, QString, QString, TimeRange, bool includeTrends) override
    {
        // Pending is checked first, so a pending reply never reaches the throw or the figures.
        if (mode == Mode::pending)
            co_await sleepFor(std::chrono::hours(1));
        if (mode == Mode::failure)
            throw DomainError(QStringLiteral("StatisticsService"), 503, localized("error.statistics.unavailable"));
        StatisticsResponse reply;
        // Positional aggregate initialisation: the values bind to the statistics fields in their
        // declaration order, so reordering those fields changes what is shown.
        reply.statistics = {128, 9'725, 48'234'496, 75.98, 14, 41, {}, 97.25};
        reply.statistics.modelUsage = {{QStringLiteral("fast"), 96, 75, 62.4, std::nullopt},
                                       {QStringLiteral("high_accuracy"), 32, 25, 118.0, std::nullopt}};
        if (includeTrends) {
            QList<TrendData> days;
            const QDate today = QDate::currentDate();
            // One entry per day from the 1st of the current month through today. The chart length
            // therefore depends on the run date, and on the 1st there is a single entry.
            for (int d = 1; d <= today.day(); ++d) {
                // Cycles the count with the day number: day 1 gives 7, day 2 gives 5, day 3 gives
                // 3, day 4 gives 1, day 5 gives 8, and day 9 gives 0. The bars vary and every
                // ninth day is empty.
                const qint64 count = (d * 7) % 9;
                // The label comes from the view model's own day formatting so it matches what the
                // view expects. The other two values scale with count: count 7 gives 497 and
                // 2,639,000.
                days.append(TrendData{StatisticsViewModel::dayText(QDate(today.year(), today.month(), d)), count,
                                      count * 71, count * 377'000, std::nullopt});
            }
            reply.trends = days;
        }
        co_return reply;
    }
};

// The function-local static is built on first call. It is the one service that showStatistics
// configures and every StatisticsView created in main queries.
ScreenshotStatistics &screenshotStatistics()
{
    static ScreenshotStatistics service;
    return service;
}

// Builds five items, newest first. Each item is one day and one hour later than the next, and
// items use mixed English and Japanese text.
QList<HistoryItem> historyPage()
{
    const QStringList texts{
        QStringLiteral("Follow up with the design team about the onboarding illustrations and send the revised copy "
                       "for the empty states before Thursday's review."),
        QStringLiteral("Grocery list: oat milk, two avocados, sourdough, and coffee beans from the place on Fifth."),
        QStringLiteral("会議のメモ：来週の金曜日までに新しいサインイン画面を公開し、波形の色を確認する。"),
        QString(),
        QStringLiteral("Idea for the weekend hike — start early, bring the small camera, and check the trail map."),
    };
    QList<HistoryItem> items;
    for (int i = 0; i < texts.size(); ++i) {
        HistoryItem item;
        // Ids descend from 100 to 96, matching the newest-first order.
        item.id = 100 - i;
        item.text = texts[i];
        // Durations are 12, 29, 46, 63 and 80.
        item.duration = 12 + i * 17;
        // Minutes are (15*i)%60, so the times run 9:00, 10:15, 11:30, 12:45 and 13:00. They are
        // formatted as UTC with a trailing Z.
        item.created_at = QDateTime(QDate(2026, 12, 12 - i), QTime(9 + i, 15 * i % 60), Qt::UTC)
                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        // Item 3 has no audio. The others get a link ending in their index.
        item.audio_url =
            i == 3 ? std::optional<QString>()
                   : std::optional<QString>(QStringLiteral("https://storage.example/recordings/%1.m4a").arg(i));
        // Item 3 becomes the deleted entry: its empty text is replaced by nullopt and a deletion
        // timestamp is set.
        if (i == 3) {
            item.text = std::nullopt;
            item.text_deleted_at = QStringLiteral("2026-12-10T00:00:00Z");
        }
        items.append(item);
    }
    return items;
}

// The billing functions as one account sees them, or failing, or never answering.
class ScreenshotBilling : public SubscriptionBackend {
public:
    // Both fields share this enum. status uses free, paid, unlimited, failure and pending. link
    // uses free for an https link, failure and pending.
    enum class Mode { free, paid, unlimited, failure, pending };
    Mode status = Mode::free;
    Mode link = Mode::free; // pending: never answers; failure: an http link

    // Pending sleeps and failure throws billingUnavailable. Free gives status "free", no
    // entitlement and 214 of 600 credits. Paid and unlimited give an active monthly plan with 1873
    // of 6000 credits, and only unlimited sets isUnlimited.
    QCoro::Task<UserSubscription> fetchEntitlement() override
    {
        if (status == Mode::pending)
            co_await sleepFor(std::chrono::hours(1));
        if (status == Mode::failure)
            throw SubscriptionServiceError::billingUnavailable();
        UserSubscription subscription;
        subscription.status = status == Mode::free ? QStringLiteral("free") : QStringLiteral("active");
        subscription.entitled = status != Mode::free;
        subscription.isUnlimited = status == Mode::unlimited;
        subscription.planCode = status == Mode::free ? QStringLiteral("free") : QStringLiteral("monthly");
        subscription.creditsTotal = status == Mode::free ? 600 : 6000;
        subscription.creditsUsed = status == Mode::free ? 214 : 1873;
        co_return subscription;
    }
    // Checkout and portal both go through linkReply, so one link mode drives both. The plan
    // argument is ignored.
    QCoro::Task<QString> createCheckout(BillingPlan) override { co_return co_await linkReply(); }
    QCoro::Task<QString> createPortalSession() override { co_return co_await linkReply(); }

private:
    QCoro::Task<QString> linkReply()
    {
        if (link == Mode::pending)
            co_await sleepFor(std::chrono::hours(1));
        // The failure link differs from the normal one only in its http scheme.
        co_return link == Mode::failure ? QStringLiteral("http://checkout.billing.test/buy")
                                        : QStringLiteral("https://checkout.billing.test/buy");
    }
};

// A static shared pointer, so the mode changes made by showSubscription act on the same backend
// the SubscriptionService in main was built with.
std::shared_ptr<ScreenshotBilling> screenshotBilling()
{
    static auto backend = std::make_shared<ScreenshotBilling>();
    return backend;
}

// Takes every link and opens nothing.
class ScreenshotBrowser final : public OAuthDesktopIntegration {
public:
    // Reports no application identity and no handler, and claiming the scheme does nothing.
    // openInBrowser returns true without opening anything, so a link that reaches it counts as
    // opened.
    std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const override { return std::nullopt; }
    QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl) override { co_return std::nullopt; }
    QCoro::Task<void> claimCallbackScheme(QString) override { co_return; }
    QCoro::Task<bool> openInBrowser(QUrl) override { co_return true; }
};

// Returns null in sign-in scenes, where the content is not the tab view, or when another tab is
// current. main relies on this null to decide which page to grab.
HistoryView *historyView(MainWindow &window)
{
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    return tabs ? qobject_cast<HistoryView *>(tabs->currentWorkspace()) : nullptr;
}

StatisticsView *statisticsView(MainWindow &window)
{
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    return tabs ? qobject_cast<StatisticsView *>(tabs->currentWorkspace()) : nullptr;
}

HistoryViewModel::Preview previewOf(QList<HistoryItem> items, std::optional<PageInfo> pageInfo)
{
    HistoryViewModel::Preview preview;
    preview.items = std::move(items);
    preview.pageInfo = pageInfo;
    return preview;
}

// Precondition: the window shows the tab view. Selecting the tab first makes the history workspace
// current, which historyView needs before the preview can be applied.
void showHistory(MainWindow &window, const HistoryViewModel::Preview &preview)
{
    qobject_cast<MainTabView *>(window.contentWidget())->select(MainTabView::Tab::history);
    historyView(window)->viewModel().showPreview(preview);
}

// The mode is set before the tab is selected, so a fetch triggered by the view appearing already
// sees it.
void showStatistics(MainWindow &window, ScreenshotStatistics::Mode mode, bool trends = true)
{
    screenshotStatistics().mode = mode;
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    tabs->select(MainTabView::Tab::statistics);
    // Trends can only be switched off after selection, because the view model is reached through
    // the current statistics view.
    if (!trends)
        statisticsView(window)->viewModel().setShowTrends(false);
}

// name becomes the file name. signedIn chooses the initial AppState and the window size. prepare
// runs after the window is shown and settled.
struct Scene {
    QString name;
    bool signedIn;
    std::function<void(AppState &, MainWindow &)> prepare;
};

LoginView *loginView(MainWindow &window) { return qobject_cast<LoginView *>(window.contentWidget()); }

HomeView *homeView(MainWindow &window)
{
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    return tabs ? qobject_cast<HomeView *>(tabs->currentWorkspace()) : nullptr;
}

// Has the side effect of selecting the settings tab, which scene 18 uses on its own. Returns null
// when there is no tab view.
SettingsScreen *settingsScreen(MainWindow &window)
{
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    if (!tabs)
        return nullptr;
    tabs->select(MainTabView::Tab::settings);
    return qobject_cast<SettingsScreen *>(tabs->currentWorkspace());
}

// The billing page opened from Settings, its status answered in `status` mode.
SubscriptionView *showSubscription(MainWindow &window, ScreenshotBilling::Mode status,
                                   ScreenshotBilling::Mode link = ScreenshotBilling::Mode::free)
{
    // The modes are set on the shared backend before the page opens, so its first fetch sees them.
    screenshotBilling()->status = status;
    screenshotBilling()->link = link;
    auto *settings = settingsScreen(window);
    settings->viewModel().setShowingSubscription(true);
    // Lets the page be created and its first request start before the page is looked up. The
    // result is null if no page exists yet.
    settle();
    return qobject_cast<SubscriptionView *>(settings->subscriptionPage());
}

// Fills only the email. Scene 02 sets the password itself.
void typeCredentials(MainWindow &window)
{
    loginView(window)->viewModel().setEmail(QStringLiteral("demo@tindrel.local"));
}

// Rebuilt for every language. Each prepare gets a fresh AppState and window, so no scene sees
// another's changes.
QList<Scene> scenes()
{
    const QString transcript = QStringLiteral(
        "Meeting notes: ship the sign-in screen on Friday, review the waveform colours, and send the preview build "
        "to the design team.");
    return {
        {QStringLiteral("01-signin"), false, [](AppState &, MainWindow &) {}},
        {QStringLiteral("02-signin-error"), false,
         [](AppState &, MainWindow &window) {
             // The sign-in goes to refusePassword, which throws, so the login view shows the API
             // error.
             auto &model = loginView(window)->viewModel();
             typeCredentials(window);
             model.setPassword(QStringLiteral("wrong"));
             model.signIn();
         }},
        {QStringLiteral("03-signin-google"), false,
         [](AppState &, MainWindow &window) { loginView(window)->viewModel().signInWithGoogle(); }},
        {QStringLiteral("04-home-ready"), true, [](AppState &, MainWindow &) {}},
        {QStringLiteral("05-home-recording-warning"), true,
         [](AppState &state, MainWindow &window) {
             // The state is set and then settled, so the home view has taken up recording before
             // the ticks.
             state.setStatusMessage(localized("status.recording", "Recording…", "Status line while recording"));
             state.setIsRecording(true);
             settle();
             auto *home = homeView(window);
             // Calls levelTick 2100 times directly, advancing the home view as if that many meter
             // ticks had passed, without real waiting.
             for (int i = 0; i < 2100; ++i)
                 home->levelTick();
         }},
        {QStringLiteral("06-home-transcribing"), true,
         [](AppState &state, MainWindow &) {
             state.setIsTranscribing(true);
             state.setStatusMessage(QStringLiteral("Uploading and transcribing…"));
         }},
        {QStringLiteral("07-home-transcript-retry"), true,
         [transcript](AppState &state, MainWindow &) {
             // Fills every field the retry path reads: the transcript, an error-kind message, the
             // retry flag, and the last recording's URL, duration of 12.7 s and size of 163840
             // bytes.
             state.setTranscriptionText(transcript);
             state.setStatusMessageKind(StatusMessageKind::error);
             state.setStatusMessage(QStringLiteral("The transcription service is busy. Try again in a moment."));
             state.setCanRetryLastTranscription(true);
             state.setLastRecordingURL(
                 QUrl::fromLocalFile(QStringLiteral("/tmp/recording-6F1C2A9E-3B7D-4E59-9A41-0C5D2E8B7F13.m4a")));
             state.setLastRecordingDuration(12.7);
             state.setLastRecordingFileSize(163840);
         }},
        {QStringLiteral("08-history-page"), true,
         [](AppState &, MainWindow &window) {
             showHistory(window, previewOf(historyPage(), PageInfo{23, 5, 1, true, false}));
         }},
        {QStringLiteral("09-history-empty"), true,
         [](AppState &, MainWindow &window) { showHistory(window, previewOf({}, PageInfo{0, 0, 1, false, false})); }},
        {QStringLiteral("10-history-notice-filters"), true,
         [](AppState &, MainWindow &window) {
             // Only the first two items, with different page info, plus a new-records count,
             // expanded filters and a toast, so all of them show at once.
             HistoryViewModel::Preview preview = previewOf(historyPage().mid(0, 2), PageInfo{23, 5, 2, true, true});
             preview.newRecordsCount = 3;
             preview.filtersExpanded = true;
             preview.toast = localized("message.toast.copied");
             showHistory(window, preview);
             // A keyword typed: the field fades its clear button in.
             if (auto *keyword = window.findChild<QLineEdit *>(QStringLiteral("historyKeywordField"))) {
                 keyword->setText(QStringLiteral("meeting"));
                 // A local loop that runs for 400 ms of real time so the timer-driven fade can
                 // finish. settle alone would not wait that long.
                 QEventLoop fade;
                 QTimer::singleShot(400, &fade, &QEventLoop::quit);
                 fade.exec();
             }
         }},
        {QStringLiteral("11-history-loading"), true,
         [](AppState &, MainWindow &window) {
             HistoryViewModel::Preview preview;
             preview.loading = true;
             showHistory(window, preview);
         }},
        {QStringLiteral("12-history-error"), true,
         [](AppState &, MainWindow &window) {
             // One item, no page info and an error message, so the error appears alongside earlier
             // results.
             HistoryViewModel::Preview preview = previewOf(historyPage().mid(0, 1), std::nullopt);
             preview.error = localized("error.history.unavailable");
             showHistory(window, preview);
         }},
        {QStringLiteral("13-history-delete"), true,
         [](AppState &, MainWindow &window) {
             showHistory(window, previewOf(historyPage(), PageInfo{23, 5, 1, true, false}));
             // historyPage is deterministic, so this rebuilt first item has the same values as the
             // one shown.
             historyView(window)->viewModel().requestDeletion(historyPage().first());
         }},
        {QStringLiteral("14-statistics-trends"), true,
         [](AppState &, MainWindow &window) { showStatistics(window, ScreenshotStatistics::Mode::figures); }},
        {QStringLiteral("15-statistics-overview-only"), true,
         [](AppState &, MainWindow &window) { showStatistics(window, ScreenshotStatistics::Mode::figures, false); }},
        {QStringLiteral("16-statistics-loading"), true,
         [](AppState &, MainWindow &window) { showStatistics(window, ScreenshotStatistics::Mode::pending); }},
        {QStringLiteral("17-statistics-error"), true,
         [](AppState &, MainWindow &window) { showStatistics(window, ScreenshotStatistics::Mode::failure); }},
        {QStringLiteral("18-settings"), true, [](AppState &, MainWindow &window) { settingsScreen(window); }},
        {QStringLiteral("19-settings-restart-prompt"), true,
         [](AppState &state, MainWindow &window) {
             // The settings screen is opened before the language changes, so it is already showing
             // when the change arrives. Localizer keeps the scene's own language.
             settingsScreen(window);
             state.setAppLanguage(AppLanguage::japanese);
         }},
        {QStringLiteral("20-settings-delete-confirmation"), true,
         [](AppState &, MainWindow &window) { settingsScreen(window)->viewModel().requestAccountDeletion(); }},
        {QStringLiteral("21-settings-no-email"), true,
         [](AppState &state, MainWindow &window) {
             auto *screen = settingsScreen(window);
             // The email is cleared after the screen exists. The page size is changed through the
             // settings view model's state.
             state.setUserEmail(std::nullopt);
             screen->viewModel().state().setHistoryPageSize(50);
         }},
        {QStringLiteral("22-subscription-free"), true,
         [](AppState &, MainWindow &window) { showSubscription(window, ScreenshotBilling::Mode::free); }},
        {QStringLiteral("23-subscription-paid"), true,
         [](AppState &, MainWindow &window) { showSubscription(window, ScreenshotBilling::Mode::paid); }},
        {QStringLiteral("24-subscription-unlimited"), true,
         [](AppState &, MainWindow &window) { showSubscription(window, ScreenshotBilling::Mode::unlimited); }},
        {QStringLiteral("25-subscription-stale"), true,
         [](AppState &, MainWindow &window) {
             // The page first loads paid figures. Only then is the backend switched to failure, so
             // the refresh fails on top of earlier data.
             auto *page = showSubscription(window, ScreenshotBilling::Mode::paid);
             screenshotBilling()->status = ScreenshotBilling::Mode::failure;
             page->viewModel().refresh(false);
         }},
        {QStringLiteral("26-subscription-opening-checkout"), true,
         [](AppState &, MainWindow &window) {
             // A pending link means the yearly checkout never gets an answer.
             showSubscription(window, ScreenshotBilling::Mode::free, ScreenshotBilling::Mode::pending)
                 ->viewModel()
                 .checkout(BillingPlan::yearly);
         }},
        {QStringLiteral("27-subscription-checkout-opened"), true,
         [](AppState &, MainWindow &window) {
             // The free link mode gives an https link, and ScreenshotBrowser reports it opened.
             showSubscription(window, ScreenshotBilling::Mode::free)->viewModel().checkout(BillingPlan::monthly);
         }},
        {QStringLiteral("28-subscription-invalid-link"), true,
         [](AppState &, MainWindow &window) {
             // A paid account whose portal request gets the http link.
             showSubscription(window, ScreenshotBilling::Mode::paid, ScreenshotBilling::Mode::failure)
                 ->viewModel()
                 .portal();
         }},
        {QStringLiteral("29-subscription-error"), true,
         [](AppState &, MainWindow &window) { showSubscription(window, ScreenshotBilling::Mode::failure); }},
        {QStringLiteral("30-subscription-loading"), true,
         [](AppState &, MainWindow &window) { showSubscription(window, ScreenshotBilling::Mode::pending); }},
    };
}

// The levels of someone speaking, for the waveform.
std::optional<float> speechMeter()
{
    // The static tick persists across calls and scenes, so the waveform carries on rather than
    // restarting. The level stays between -60 and -16. Tick 1 gives about -37.3.
    static int tick = 0;
    ++tick;
    return float(-38 + 22 * std::sin(tick * 0.45) * std::sin(tick * 0.07));
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before any widget is built.
    QApplication app(argc, argv);
    // The first argument overrides the output directory, which is relative to the working
    // directory.
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    int written = 0;
    // The outer loop is the language, so every scene is rendered per language.
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")}) {
        // The language and font are set before scenes() and any widget are built, so each scene is
        // created with them.
        Localizer::setLanguage(language);
        Typography::applyApplicationFont(language);
        // Creates the nested directory. Its result is not checked; a failure shows up as a failed
        // save.
        QDir().mkpath(outputDir + u'/' + language);
        for (const Scene &scene : scenes()) {
            // Fresh preferences per scene, so settings changed by one scene do not carry over.
            MemoryPreferences preferences;
            // Signed-in scenes skip the token service: the statistics stand-in needs no real token.
            AppState state(
                preferences,
                QJsonObject{{QStringLiteral("SupabaseRedirectURI"), QStringLiteral("tindrel://auth-callback")}},
                scene.signedIn ? QStringList{QString::fromLatin1(AppState::uiTestingSwitch)} : QStringList{});
            // Signed-in scenes start with an email and a token, so the window opens on the tab
            // view.
            if (scene.signedIn) {
                state.setUserEmail(QStringLiteral("demo@tindrel.local"));
                state.setAccessToken(QStringLiteral("screenshot-token"));
            }
            RootDependencies dependencies;
            // Sign-in always fails, Google sign-in never finishes, and opened URLs are discarded.
            dependencies.login.passwordSignIn = refusePassword;
            dependencies.login.googleSignIn = waitForever;
            dependencies.login.redirectURI = [] { return QStringLiteral("tindrel://auth-callback"); };
            dependencies.capture.meterProvider = speechMeter;
            dependencies.openUrl = [](const QUrl &) {};
            // History shows previews (no backend); statistics answer from the stand-in above.
            dependencies.workspaces = [&state](MainTabView::Tab tab, QWidget *parent) -> QWidget * {
                // Tabs other than history and statistics get nullptr from this factory.
                if (tab == MainTabView::Tab::history)
                    return new HistoryView(state, true, parent);
                if (tab == MainTabView::Tab::statistics)
                    return new StatisticsView(state, screenshotStatistics(), parent);
                return nullptr;
            };
            dependencies.subscriptionPage = [](std::function<void()> onBack, QWidget *parent) -> QWidget * {
                // The static is built once on first use, so every subscription page in every scene
                // and language shares this service and the shared backend.
                static SubscriptionService service(screenshotBilling(), QStringLiteral("billing.test"));
                SubscriptionViewModel::Dependencies billing;
                billing.service = &service;
                billing.desktop = std::make_shared<ScreenshotBrowser>();
                billing.supportAddress = QStringLiteral("billing@tindrel.app");
                return new SubscriptionView(std::move(onBack), std::move(billing), parent);
            };
            MainWindow window(state, dependencies);
            // The window size follows the signed-in flag, since the sign-in and workspace layouts
            // have different minimum sizes.
            window.resize(scene.signedIn ? MainWindow::workspaceMinimumSize : MainWindow::signInMinimumSize);
            window.show();
            // Settling before prepare lets the window finish building. Settling after lets the
            // scene's changes render.
            settle();
            scene.prepare(state, window);
            settle();
            const QString path = QStringLiteral("%1/%2/%3.png").arg(outputDir, language, scene.name);
            // A failed window save ends the run with status 1, and no later files are written.
            if (!window.grab().save(path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            // The workspace scrolls: its whole page too.
            QWidget *page = nullptr;
            // Also grabs the scrolled content widget, found by object name, at its full size. The
            // checks run in order: home, history, statistics, then settings or its subscription
            // page. Sign-in scenes find none.
            if (auto *home = homeView(window))
                page = home->findChild<QWidget *>(QStringLiteral("homePage"));
            else if (auto *history = historyView(window))
                page = history->findChild<QWidget *>(QStringLiteral("historyPage"));
            else if (auto *statistics = statisticsView(window))
                page = statistics->findChild<QWidget *>(QStringLiteral("statisticsPage"));
            else if (auto *settings = qobject_cast<SettingsScreen *>(
                         qobject_cast<MainTabView *>(window.contentWidget())
                             ? qobject_cast<MainTabView *>(window.contentWidget())->currentWorkspace()
                             : nullptr))
                page = settings->subscriptionPage()
                           ? settings->subscriptionPage()->findChild<QWidget *>(QStringLiteral("subscriptionPage"))
                           : settings->findChild<QWidget *>(QStringLiteral("settingsPage"));
            {
                // A missing page or failed page save is not fatal; that file is just not counted.
                const QString pagePath = QStringLiteral("%1/%2/%3-page.png").arg(outputDir, language, scene.name);
                if (page && page->grab().save(pagePath))
                    ++written;
            }
        }
    }
    // Reports the total: window shots plus the page shots that saved.
    std::printf("%d screenshots in %s\n", written, qPrintable(outputDir));
    return 0;
}
