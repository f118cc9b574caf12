#pragma once

#include "auth/MacOAuthApplicationIdentity.h"
#include "auth/OAuthDesktopIntegration.h"
#include "auth/OneShotContinuation.h"
#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tindrel {

// The browser sign-in: makes this program the handler of its callback scheme when another
// program (or none) is, opens the authorisation URL in the default browser, and waits until
// the callback URL comes back through handleIncomingURL. One attempt at a time; every step
// re-checks that its attempt is still the current one, and every suspended step is resumed
// exactly once, so a late callback, a late registration or a cancelled attempt can never
// complete a newer one. There is no time limit here: the sign-in screen's watchdog cancels.
// Main thread only.
class MacOAuthExternalBrowserFlow : public QObject {
    Q_OBJECT

public:
    // URLs that match no waiting attempt go here (the backend client's callback handling).
    using UnmatchedURLHandler = std::function<void(const QUrl &)>;

    struct ActiveAttempt {
        QUuid id;
        QUrl callbackURL;
        std::optional<OneShotContinuation<std::monostate>> claimContinuation;
        std::optional<CancellationToken> claimTask;
        std::optional<OneShotContinuation<QUrl>> callbackContinuation;
    };

    // The process's flow over the desktop of this machine and the bundle configuration.
    static MacOAuthExternalBrowserFlow &shared();

    MacOAuthExternalBrowserFlow(std::shared_ptr<OAuthDesktopIntegration> desktop, QJsonObject bundleInfo,
                                UnmatchedURLHandler unmatched, QObject *parent = nullptr);
    ~MacOAuthExternalBrowserFlow() override;

    // Runs one attempt: returns the callback URL that arrived. Throws
    // MacOAuthExternalBrowserError, or CancelledError when `token` is cancelled or the attempt
    // stopped being current.
    QCoro::Task<QUrl> start(QUrl authorizationURL, QUrl callbackURL, CancellationToken token = {});

    // Every URL opened in the application: the waiting attempt's callback completes it, any
    // other URL goes to the unmatched handler. True when an attempt took it.
    bool handleIncomingURL(const QUrl &url);

    const std::optional<ActiveAttempt> &activeAttempt() const { return m_activeAttempt; }
    void setUnmatchedURLHandler(UnmatchedURLHandler handler) { m_unmatched = std::move(handler); }

    // The bundle's URL schemes, lower-cased, without empty ones and unexpanded "$(" variables.
    static QSet<QString> registeredCallbackSchemes(const QJsonObject &bundleInfo);
    // Scheme and host compared without letter case, the path exactly; query and fragment not.
    static bool matchesCallbackURL(const QUrl &url, const QUrl &callbackURL);

private:
    QCoro::Task<QUrl> runAttempt(QUrl authorizationURL, QUrl callbackURL, QUuid id,
                                 MacOAuthApplicationIdentity identity, CancellationToken token);
    QCoro::Task<void> awaitCallbackSchemeClaim(QString scheme, QUuid attemptID);
    QCoro::Task<QUrl> awaitCallbackAndOpenBrowser(QUrl authorizationURL, QUuid attemptID, CancellationToken token);
    void failAttempt(const QUuid &id, std::exception_ptr error);
    void completeClaim(const QUuid &id, std::exception_ptr outcome);
    void deliverCallback(const QUuid &id, const QUrl &url);
    bool isCurrentAttempt(const QUuid &id) const;

    std::shared_ptr<OAuthDesktopIntegration> m_desktop;
    QJsonObject m_bundleInfo;
    UnmatchedURLHandler m_unmatched;
    std::optional<ActiveAttempt> m_activeAttempt;
};

} // namespace tindrel
