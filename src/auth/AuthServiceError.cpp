/*
 * Builds the four authentication failures and maps each to an error kind for callers and a
 * localised line for users. Only the OAuth cases carry a provider that matters; notAuthenticated
 * and sessionExpired store Google and an empty message, which neither description() nor equality
 * reads.
 */
#include "auth/AuthServiceError.h"

#include "core/Localizer.h"

namespace tindrel {

AuthServiceError::AuthServiceError(Code code, OAuthProviderKind provider, QString message)
    : m_code(code), m_provider(provider), m_message(std::move(message))
{}

AuthServiceError AuthServiceError::notAuthenticated()
{
    return AuthServiceError(Code::notAuthenticated, OAuthProviderKind::google, {});
}

AuthServiceError AuthServiceError::sessionExpired()
{
    return AuthServiceError(Code::sessionExpired, OAuthProviderKind::google, {});
}

AuthServiceError AuthServiceError::oauthCancelled(OAuthProviderKind provider)
{
    return AuthServiceError(Code::oauthCancelled, provider, {});
}

AuthServiceError AuthServiceError::oauthFailed(OAuthProviderKind provider, QString message)
{
    return AuthServiceError(Code::oauthFailed, provider, std::move(message));
}

ErrorKind AuthServiceError::errorKind() const
{
    switch (m_code) {
    case Code::oauthCancelled:
        return ErrorKind::cancelled;
    case Code::oauthFailed:
        return ErrorKind::local;
    case Code::notAuthenticated:
    case Code::sessionExpired:
        // Both session cases fall out of the switch into unauthorised, and so does any value
        // outside the enum.
        break;
    }
    return ErrorKind::unauthorised;
}

QString AuthServiceError::description() const
{
    switch (m_code) {
    case Code::oauthCancelled:
        return localizedFormat(QStringLiteral("auth.oauth.cancelled"), {}, {}, {providerDisplayName(m_provider)});
    case Code::oauthFailed:
        // The provider's display name and the raw message are passed as format arguments, so the
        // message appears as it was given.
        return localizedFormat(QStringLiteral("auth.oauth.failed"), {}, {},
                               {providerDisplayName(m_provider), m_message});
    case Code::notAuthenticated:
        return localized(QStringLiteral("error.statistics.not_authenticated"));
    case Code::sessionExpired:
        return localized(QStringLiteral("error.auth.session_expired"));
    }
    // Reached only for a value outside the enum, and gives empty text.
    return {};
}

} // namespace tindrel
