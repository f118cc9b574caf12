#include "ui/RootBindings.h"

#include "app/AppState.h"
#include "auth/AuthService.h"
#include "backend/SupabaseProvider.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/RecordingService.h"
#include "core/AsyncSupport.h"

namespace tindrel {

RootDependencies appRootDependencies(AppState &state, const QStringList &arguments)
{
    RootDependencies dependencies;
    dependencies.uiTesting = arguments.contains(QString::fromLatin1(AppState::uiTestingSwitch));

    dependencies.capture.start = [&state] { state.startRecording(); };
    dependencies.capture.stop = [&state] { state.stopRecording(); };
    dependencies.capture.copy = [&state](const QString &text) { state.clipboard().copy(text); };
    // The paste acts on what the clipboard holds; the text is not needed.
    dependencies.capture.paste = [&state](const QString &) { state.autoPaste().pasteWithFallback(); };
    dependencies.capture.transcribe = [&state](const QUrl &fileUrl, double duration) {
        detachTask(u"MainWindow", state.transcribeRecording(fileUrl, false, duration));
    };
    dependencies.capture.retry = [&state] { state.retryLastTranscription(); };
    dependencies.capture.meterProvider = [&state] { return state.recorder().averagePower(); };

    dependencies.login.passwordSignIn = [](QString email, QString password) {
        return SupabaseProvider::shared().client().auth().signInWithPassword(std::move(email), std::move(password));
    };
    dependencies.login.googleSignIn = [](QUrl redirect) {
        return AuthService::shared().signInWithGoogle(std::move(redirect), std::nullopt, {});
    };
    dependencies.login.redirectURI = [&state] { return state.supabaseRedirectURI(); };
    dependencies.login.currentUserEmail = [&state] { return state.userEmail(); };

    dependencies.signIn = [&state](const QString &email, const AuthTokens &tokens) {
        AuthService::shared().storeTokens(email, tokens.accessToken, tokens.refreshToken);
        state.setUserEmail(email);
        state.setAccessToken(tokens.accessToken);
    };
    dependencies.signOut = [&state] {
        state.setAccessToken(QString());
        state.setUserEmail(std::nullopt);
        AuthService::shared().clearSession();
    };
    return dependencies;
}

} // namespace tindrel
