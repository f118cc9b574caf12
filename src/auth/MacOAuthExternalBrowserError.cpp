/*
 * Maps each browser sign-in failure code to its localised message and classes all of them as local
 * errors.
 */
#include "auth/MacOAuthExternalBrowserError.h"

#include "core/Localizer.h"

namespace tindrel {

MacOAuthExternalBrowserError::MacOAuthExternalBrowserError(Code code) : m_code(code) {}

ErrorKind MacOAuthExternalBrowserError::errorKind() const { return ErrorKind::local; }

QString MacOAuthExternalBrowserError::description() const
{
    switch (m_code) {
    case Code::missingCallbackScheme:
        return localized(QStringLiteral("auth.oauth.missing_callback"));
    case Code::callbackRegistrationFailed:
        return localized(QStringLiteral("auth.oauth.callback_registration_failed"));
    case Code::browserOpenFailed:
        return localized(QStringLiteral("auth.oauth.browser_open_failed"));
    case Code::attemptAlreadyInProgress:
        return localized(QStringLiteral("auth.oauth.attempt_in_progress"));
    }
    // Reached only for a value outside the enum's named codes; the description is then empty.
    return {};
}

} // namespace tindrel
