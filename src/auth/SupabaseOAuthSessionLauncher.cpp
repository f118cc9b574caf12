/*
 * Connects the backend client's provider sign-in to the external-browser flow, and completes
 * sign-ins from callback URLs that reach the application outside any attempt. launch() checks the
 * redirect URL, then awaits the flow passed to the constructor or, if none, the shared one. step()
 * packs a copy of the launcher and a token into the callable the client expects. Callback URLs are
 * handled in a detached task that exchanges the URL for a session and logs only the outcome.
 */
#include "auth/SupabaseOAuthSessionLauncher.h"

#include "auth/MacOAuthExternalBrowserError.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "backend/SupabaseProvider.h"
#include "core/AsyncSupport.h"
#include "core/Log.h"
#include "supabase/AuthError.h"

#include <QPointer>

namespace tindrel {
namespace {

// A server or URL supplied text in one short log line.
QString oneLine(QString text)
{
    // Example: the message "bad\ncode" becomes "bad code"; anything beyond 200 characters is cut
    // off.
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.left(200);
}

// Both failure branches log only the error message, never the URL itself.
QCoro::Task<void> completeFromURL(QPointer<supabase::SupabaseAuthClient> client, QUrl url)
{
    try {
        co_await client->sessionFromUrl(url);
        logLine(u"OAuthCallback", QStringLiteral("Signed in from an opened URL"));
    } catch (const supabase::AuthError &error) {
        logLine(u"OAuthCallback", QStringLiteral("Refused an opened URL: %1").arg(oneLine(error.message())));
    } catch (const std::exception &error) {
        logLine(u"OAuthCallback",
                QStringLiteral("Refused an opened URL: %1").arg(oneLine(QString::fromUtf8(error.what()))));
    }
}

} // namespace

SupabaseOAuthSessionLauncher::SupabaseOAuthSessionLauncher(supabase::SupabaseAuthClient &client,
                                                           MacOAuthExternalBrowserFlow *flow)
    : client(client), m_flow(flow)
{}

QCoro::Task<QUrl> SupabaseOAuthSessionLauncher::launch(QUrl authorizationURL, std::optional<QUrl> redirectURL,
                                                       CancellationToken token)
{
    if (!redirectURL || redirectURL->scheme().isEmpty())
        throw MacOAuthExternalBrowserError::missingCallbackScheme();
    // A null flow pointer selects the shared flow, which is looked up again at each launch.
    MacOAuthExternalBrowserFlow &flow = m_flow ? *m_flow : MacOAuthExternalBrowserFlow::shared();
    co_return co_await flow.start(authorizationURL, *redirectURL, token);
}

supabase::SupabaseAuthClient::LaunchStep SupabaseOAuthSessionLauncher::step(CancellationToken token)
{
    // Captures a copy of the launcher, so the step carries the client reference and flow pointer
    // rather than a pointer to this object. It is mutable because launch is not const.
    return [launcher = *this, token](const QUrl &authorizationURL, const std::optional<QUrl> &redirectURL) mutable {
        return launcher.launch(authorizationURL, redirectURL, token);
    };
}

void SupabaseOAuthSessionLauncher::handleSessionCallbackURL(const QUrl &url)
{
    handleSessionCallbackURL(SupabaseProvider::shared().client().auth(), url);
}

void SupabaseOAuthSessionLauncher::handleSessionCallbackURL(supabase::SupabaseAuthClient &client, const QUrl &url)
{
    // Returns at once; the exchange and its log line happen later in the detached task.
    detachTask(u"OAuthCallback", completeFromURL(QPointer<supabase::SupabaseAuthClient>(&client), url));
}

} // namespace tindrel
