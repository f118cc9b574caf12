#pragma once

#include "core/CancellationToken.h"
#include "supabase/SupabaseAuthClient.h"

#include <QCoroTask>
#include <QUrl>

#include <optional>

namespace tindrel {

class MacOAuthExternalBrowserFlow;

// The browser step of the backend client's provider sign-in: runs the external-browser flow
// for the authorisation URL and returns the callback URL it delivered.
class SupabaseOAuthSessionLauncher {
public:
    explicit SupabaseOAuthSessionLauncher(supabase::SupabaseAuthClient &client,
                                          MacOAuthExternalBrowserFlow *flow = nullptr);

    // Throws MacOAuthExternalBrowserError::missingCallbackScheme when the redirect URL has no
    // scheme; otherwise whatever the flow throws.
    QCoro::Task<QUrl> launch(QUrl authorizationURL, std::optional<QUrl> redirectURL, CancellationToken token = {});

    // The step in the shape the client takes.
    supabase::SupabaseAuthClient::LaunchStep step(CancellationToken token = {});

    // The backend client's handling of URLs opened in the application that no attempt took:
    // completes a sign-in the client started itself; anything else is refused with one log
    // line (never the URL: it may carry a code or tokens).
    static void handleSessionCallbackURL(const QUrl &url);
    static void handleSessionCallbackURL(supabase::SupabaseAuthClient &client, const QUrl &url);

    supabase::SupabaseAuthClient &client;

private:
    MacOAuthExternalBrowserFlow *m_flow;
};

} // namespace tindrel
