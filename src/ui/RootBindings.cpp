#include "ui/RootBindings.h"

#include "app/AppState.h"
#include "auth/AuthService.h"
#include "backend/SupabaseProvider.h"

namespace tindrel {

RootDependencies appRootDependencies(AppState &state, const QStringList &arguments)
{
    RootDependencies dependencies;
    dependencies.uiTesting = arguments.contains(QString::fromLatin1(AppState::uiTestingSwitch));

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
