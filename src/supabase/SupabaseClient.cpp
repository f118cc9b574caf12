/*
 * Builds one shared ClientContext from the base URL, the key and the global options, then creates
 * the auth, functions and realtime clients on top of it. The functions client gets an asynchronous
 * token provider that asks auth for a session, renewed when due. The realtime client reads the
 * stored session synchronously. Later auth state changes push the new token into realtime, or
 * clear it on sign-out.
 */
#include "supabase/SupabaseClient.h"

#include "supabase/AuthError.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace supabase {
namespace {

// The current access token for a function call: renewed when due, empty when signed out.
QCoro::Task<QString> accessTokenFor(QPointer<SupabaseAuthClient> auth)
{
    // The QPointer is null once the auth client has been destroyed; the call then gets an empty
    // token, the same as when signed out.
    if (!auth)
        co_return QString();
    try {
        const Session session = co_await auth->fetchCurrentSession();
        co_return session.accessToken;
    } catch (const AuthError &error) {
        // Only a retryable failure falls back to the stored session. Any other failure, or no
        // stored session, gives an empty token.
        if (auth && error.isRetryable()) {
            // Offline renewal: the stored token is still the best credential there is.
            if (const auto stored = auth->currentSession())
                co_return stored->accessToken;
        }
        co_return QString();
    }
}

} // namespace

SupabaseClient::SupabaseClient(const QUrl &baseUrl, const QString &apiKey, SupabaseClientOptions options,
                               QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    auto context = std::make_shared<ClientContext>();
    context->baseUrl = baseUrl;
    context->apiKey = apiKey;
    context->headers = m_options.global.headers;
    context->requestTimeout = m_options.global.requestTimeout;
    context->clock = m_options.global.clock;
    context->network = m_options.global.network;
    // The network manager is created only when the options supply none, and it is then owned by
    // this object.
    if (!context->network)
        context->network = new QNetworkAccessManager(this); // a child, so it follows moveToThread
    m_context = context;

    m_auth = new SupabaseAuthClient(m_context, m_options.auth, this);
    // Both providers capture a guarded pointer, so a provider called after the auth client is gone
    // sees null instead of a dangling pointer.
    QPointer<SupabaseAuthClient> auth(m_auth);
    m_functions =
        new FunctionsClient(m_context, m_options.functions.region, [auth] { return accessTokenFor(auth); }, this);
    m_realtime = new RealtimeClient(
        m_context, m_options.realtime,
        [auth] {
            // No renewal happens here, because this provider must answer at once; it takes
            // whatever session is stored now.
            const auto session = auth ? auth->currentSession() : std::nullopt;
            return session ? session->accessToken : QString();
        },
        this);
    connect(m_auth, &SupabaseAuthClient::authStateChanged, this, &SupabaseClient::onAuthStateChanged);
}

SupabaseClient::~SupabaseClient()
{
    // The parts use the HTTP session; they go before it does.
    delete m_realtime;
    delete m_functions;
    delete m_auth;
}

void SupabaseClient::onAuthStateChanged(const AuthStateChange &change)
{
    switch (change.event) {
    case AuthChangeEvent::SignedIn:
    case AuthChangeEvent::TokenRefreshed:
    case AuthChangeEvent::MfaChallengeVerified:
    case AuthChangeEvent::PasswordRecovery:
        // A session-bearing event that arrives without a session leaves realtime's token
        // unchanged.
        if (change.session)
            m_realtime->setAuth(change.session->accessToken);
        break;
    case AuthChangeEvent::SignedOut:
        m_realtime->setAuth(QString());
        if (m_options.realtime.disconnectOnSessionLoss)
            m_realtime->disconnect();
        break;
    // These events keep the current access token, so realtime is left alone.
    case AuthChangeEvent::InitialSession:
    case AuthChangeEvent::UserUpdated:
        break;
    }
}

} // namespace supabase
