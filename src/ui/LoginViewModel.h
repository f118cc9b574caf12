#pragma once

#include "auth/AuthTokens.h"
#include "auth/BackendSession.h"
#include "core/CancellationToken.h"
#include "core/TaskScope.h"
#include "supabase/Session.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace tindrel {

// The sign-in screen's decisions: the fields, the e-mail sign-in, the Google attempt with its
// watchdog, the status panel and which buttons are enabled. Only the attempt that is still
// current may change the screen; every exit of an attempt goes through finishAttempt.
// Main thread only.
class LoginViewModel : public QObject {
    Q_OBJECT
public:
    enum class AttemptOutcome { succeeded, cancelled, failed, timedOut };
    enum class PanelTone { failed, busy, ready };
    struct StatusPanel {
        PanelTone tone;
        QString symbol;
        QString title;
        QString detail;
    };

    struct Dependencies {
        // The backend client's password sign-in.
        std::function<QCoro::Task<supabase::Session>(QString email, QString password)> passwordSignIn;
        // The authentication service's Google sign-in through the browser; cancelling the
        // token (the watchdog does) ends the browser attempt.
        std::function<QCoro::Task<BackendSession>(QUrl redirectUrl, CancellationToken token)> googleSignIn;
        std::function<QString()> redirectURI;
        std::function<std::optional<QString>()> currentUserEmail;
        std::chrono::milliseconds watchdogDelay = std::chrono::seconds(120);
    };
    using SignedIn = std::function<void(const QString &email, const AuthTokens &tokens)>;

    LoginViewModel(Dependencies dependencies, SignedIn onSignedIn, QObject *parent = nullptr);
    ~LoginViewModel() override;

    const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }

    bool isGoogleAttemptInProgress() const { return m_attemptId.has_value(); }
    std::optional<AttemptOutcome> lastAttemptOutcome() const { return m_lastOutcome; }
    std::optional<QUuid> currentAttemptId() const { return m_attemptId; }
    bool isWatchdogRunning() const { return m_watchdog.has_value(); }

    bool isSignInEnabled() const;
    bool isGoogleEnabled() const;
    StatusPanel statusPanel() const;

    // The sign-in button; does nothing while it is disabled.
    void signIn();
    // The Google button; does nothing while an attempt runs.
    void signInWithGoogle();

    // The attempt bookkeeping: begin gives the id back when no attempt runs; finish ends the
    // attempt with that id and says whether it was still current.
    std::optional<QUuid> beginAttempt(const QUuid &id);
    bool finishAttempt(const QUuid &id, AttemptOutcome outcome);

signals:
    void changed();

private:
    QCoro::Task<void> runPasswordSignIn(QString email, QString password);
    QCoro::Task<BackendSession> googleSession(QUrl redirect, CancellationToken token) const;
    QCoro::Task<void> runGoogleAttempt(QUuid id, CancellationToken token);
    QCoro::Task<void> runWatchdog(QUuid id, std::chrono::milliseconds delay, CancellationToken token);
    bool finishGoogle(const QUuid &id, AttemptOutcome outcome);
    void watchdogFired(const QUuid &id);
    void setError(std::optional<QString> error);

    Dependencies m_dependencies;
    SignedIn m_onSignedIn;
    QString m_email;
    QString m_password;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    std::optional<QUuid> m_attemptId;
    std::optional<AttemptOutcome> m_lastOutcome;
    std::optional<CancellationToken> m_googleTask;
    std::optional<CancellationToken> m_watchdog;
    TaskScope m_scope{QStringLiteral("LoginView")};
};

} // namespace tindrel
