// Renders each screen and state of the window in English, Simplified Chinese and Japanese to
// PNG files, for a designer's eye. Run through scripts/screenshots (fixed fonts, offscreen).
#include "app/AppState.h"
#include "auth/AuthServiceError.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "core/MemoryPreferences.h"
#include "supabase/AuthError.h"
#include "ui/HomeView.h"
#include "ui/LoginView.h"
#include "ui/MainTabView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsScreen.h"
#include "ui/components/Typography.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

using namespace tindrel;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QCoro::Task<supabase::Session> refusePassword(QString, QString)
{
    throw supabase::AuthError(supabase::AuthError::Kind::Api, QStringLiteral("Invalid login credentials"), 400,
                              QStringLiteral("invalid_credentials"));
    co_return {};
}

QCoro::Task<BackendSession> waitForever(QUrl, CancellationToken)
{
    co_await sleepFor(std::chrono::hours(1));
    co_return {};
}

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

SettingsScreen *settingsScreen(MainWindow &window)
{
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    if (!tabs)
        return nullptr;
    tabs->select(MainTabView::Tab::settings);
    return qobject_cast<SettingsScreen *>(tabs->currentWorkspace());
}

void typeCredentials(MainWindow &window)
{
    loginView(window)->viewModel().setEmail(QStringLiteral("demo@tindrel.local"));
}

QList<Scene> scenes()
{
    const QString transcript = QStringLiteral(
        "Meeting notes: ship the sign-in screen on Friday, review the waveform colours, and send the preview build "
        "to the design team.");
    return {
        {QStringLiteral("01-signin"), false, [](AppState &, MainWindow &) {}},
        {QStringLiteral("02-signin-error"), false,
         [](AppState &, MainWindow &window) {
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
             state.setStatusMessage(localized("status.recording", "Recording…", "Status line while recording"));
             state.setIsRecording(true);
             settle();
             auto *home = homeView(window);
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
             state.setTranscriptionText(transcript);
             state.setStatusMessageKind(StatusMessageKind::error);
             state.setStatusMessage(QStringLiteral("The transcription service is busy. Try again in a moment."));
             state.setCanRetryLastTranscription(true);
             state.setLastRecordingURL(
                 QUrl::fromLocalFile(QStringLiteral("/tmp/recording-6F1C2A9E-3B7D-4E59-9A41-0C5D2E8B7F13.m4a")));
             state.setLastRecordingDuration(12.7);
             state.setLastRecordingFileSize(163840);
         }},
        {QStringLiteral("08-history-tab"), true,
         [](AppState &, MainWindow &window) {
             qobject_cast<MainTabView *>(window.contentWidget())->select(MainTabView::Tab::history);
         }},
        {QStringLiteral("09-settings"), true, [](AppState &, MainWindow &window) { settingsScreen(window); }},
        {QStringLiteral("10-settings-restart-prompt"), true,
         [](AppState &state, MainWindow &window) {
             settingsScreen(window);
             state.setAppLanguage(AppLanguage::japanese);
         }},
        {QStringLiteral("11-settings-delete-confirmation"), true,
         [](AppState &, MainWindow &window) { settingsScreen(window)->viewModel().requestAccountDeletion(); }},
        {QStringLiteral("12-settings-no-email"), true,
         [](AppState &state, MainWindow &window) {
             auto *screen = settingsScreen(window);
             state.setUserEmail(std::nullopt);
             screen->viewModel().state().setHistoryPageSize(50);
         }},
    };
}

// The levels of someone speaking, for the waveform.
std::optional<float> speechMeter()
{
    static int tick = 0;
    ++tick;
    return float(-38 + 22 * std::sin(tick * 0.45) * std::sin(tick * 0.07));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    int written = 0;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")}) {
        Localizer::setLanguage(language);
        Typography::applyApplicationFont(language);
        QDir().mkpath(outputDir + u'/' + language);
        for (const Scene &scene : scenes()) {
            MemoryPreferences preferences;
            AppState state(
                preferences,
                QJsonObject{{QStringLiteral("SupabaseRedirectURI"), QStringLiteral("tindrel://auth-callback")}}, {});
            if (scene.signedIn) {
                state.setUserEmail(QStringLiteral("demo@tindrel.local"));
                state.setAccessToken(QStringLiteral("screenshot-token"));
            }
            RootDependencies dependencies;
            dependencies.login.passwordSignIn = refusePassword;
            dependencies.login.googleSignIn = waitForever;
            dependencies.login.redirectURI = [] { return QStringLiteral("tindrel://auth-callback"); };
            dependencies.capture.meterProvider = speechMeter;
            dependencies.openUrl = [](const QUrl &) {};
            MainWindow window(state, dependencies);
            window.resize(scene.signedIn ? MainWindow::workspaceMinimumSize : MainWindow::signInMinimumSize);
            window.show();
            settle();
            scene.prepare(state, window);
            settle();
            const QString path = QStringLiteral("%1/%2/%3.png").arg(outputDir, language, scene.name);
            if (!window.grab().save(path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            // The workspace scrolls: its whole page too.
            auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
            QWidget *workspace = tabs ? tabs->currentWorkspace() : nullptr;
            QWidget *page = nullptr;
            if (qobject_cast<HomeView *>(workspace))
                page = workspace->findChild<QWidget *>(QStringLiteral("homePage"));
            else if (qobject_cast<SettingsScreen *>(workspace))
                page = workspace->findChild<QWidget *>(QStringLiteral("settingsPage"));
            if (page) {
                const QString pagePath = QStringLiteral("%1/%2/%3-page.png").arg(outputDir, language, scene.name);
                if (page && page->grab().save(pagePath))
                    ++written;
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(outputDir));
    return 0;
}
