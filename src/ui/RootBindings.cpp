/*
 * Fills RootDependencies with closures over the application's state and lifecycle, so the window
 * reaches recording, clipboard, sign-in and URL routing only through these callbacks. Every
 * closure holds state or lifecycle by reference, so both must outlive the window that keeps the
 * dependencies.
 */
#include "ui/RootBindings.h"

#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "auth/AuthService.h"
#include "backend/SupabaseProvider.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/RecordingService.h"
#include "core/AsyncSupport.h"
#include "ui/HistoryView.h"
#include "ui/StatisticsView.h"

namespace tindrel {

RootDependencies appRootDependencies(AppState &state, AppLifecycle &lifecycle)
{
    RootDependencies dependencies;
    dependencies.uiTesting = lifecycle.isUITesting();

    dependencies.capture.start = [&state] { state.startRecording(); };
    dependencies.capture.stop = [&state] { state.stopRecording(); };
    dependencies.capture.copy = [&state](const QString &text) { state.clipboard().copy(text); };
    // The paste acts on what the clipboard holds; the text is not needed.
    dependencies.capture.paste = [&state](const QString &) { state.autoPaste().pasteWithFallback(); };
    dependencies.capture.transcribe = [&state](const QUrl &fileUrl, double duration) {
        // The transcription task is handed to detachTask under the "MainWindow" label, so the
        // callback returns without awaiting it.
        detachTask(u"MainWindow", state.transcribeRecording(fileUrl, false, duration));
    };
    dependencies.capture.retry = [&state] { state.retryLastTranscription(); };
    // The meter reads the recorder's average power on every call, so its callers decide how often
    // it is sampled.
    dependencies.capture.meterProvider = [&state] { return state.recorder().averagePower(); };

    dependencies.login.passwordSignIn = [](QString email, QString password) {
        // Password sign-in goes to the shared Supabase client directly, not through the app state.
        return SupabaseProvider::shared().client().auth().signInWithPassword(std::move(email), std::move(password));
    };
    dependencies.login.googleSignIn = [&state](QUrl redirect, CancellationToken token) {
        return state.authService().signInWithGoogle(std::move(redirect), std::nullopt, {}, std::move(token));
    };
    dependencies.login.redirectURI = [&state] { return state.supabaseRedirectURI(); };
    dependencies.login.currentUserEmail = [&state] { return state.userEmail(); };

    dependencies.signIn = [&lifecycle](const QString &email, const AuthTokens &tokens) {
        lifecycle.signIn(email, tokens);
    };
    dependencies.signOut = [&lifecycle] { lifecycle.signOut(); };
    dependencies.routeIncomingUrl = [&lifecycle](const QUrl &url) { lifecycle.openURL(url); };
    // uiTesting is copied when the dependencies are bound, so every history view built later gets
    // the value read once from the lifecycle.
    dependencies.workspaces = [&state, uiTesting = dependencies.uiTesting](MainTabView::Tab tab,
                                                                           QWidget *parent) -> QWidget * {
        switch (tab) {
        case MainTabView::Tab::history:
            return new HistoryView(state, uiTesting, parent);
        case MainTabView::Tab::statistics:
            return new StatisticsView(state, parent);
        // Home and settings get null from this factory.
        default:
            return nullptr;
        }
    };
    return dependencies;
}

} // namespace tindrel
