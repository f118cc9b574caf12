#pragma once

#include "auth/MacOAuthApplicationIdentity.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace tindrel {

// What the browser sign-in needs of the desktop: who handles a URL scheme, making this
// program the handler, and opening a URL in the default browser. XdgOAuthDesktopIntegration
// is the Linux implementation; tests pass a double.
class OAuthDesktopIntegration {
public:
    virtual ~OAuthDesktopIntegration() = default;

    // This program as the desktop knows it; nothing when it has no identity to register.
    virtual std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const = 0;
    // The program registered for the URL's scheme; nothing when there is none.
    virtual QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl url) = 0;
    // Registers this program for `scheme`; throws (SchemeClaimError) when the desktop refused.
    virtual QCoro::Task<void> claimCallbackScheme(QString scheme) = 0;
    // True when the default browser accepted the URL.
    virtual QCoro::Task<bool> openInBrowser(QUrl url) = 0;
};

} // namespace tindrel
