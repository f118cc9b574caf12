#pragma once

#include "core/TaskScope.h"
#include "ui/RetentionSettingsViewModel.h"
#include "ui/SupportMail.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tindrel {

class AccountService;
class AppState;
class RetentionSettingsService;

// The settings workspace's own state and actions: the deletion confirmation and its request,
// the subscription page switch, sign-out, support mail, restart prompt and the bounded
// preference setters. Preferences themselves live in AppState. Main thread only.
class SettingsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 minimumPageSize = 1;
    static constexpr qint64 maximumPageSize = 50;
    static constexpr double minimumHistoryFontSize = 10;
    static constexpr double maximumHistoryFontSize = 24;
    static constexpr double minimumTranscriptFontSize = 12;
    static constexpr double maximumTranscriptFontSize = 24;

    struct Dependencies {
        // Null: services of the model's own over the shared authentication and the bundle.
        AccountService *account = nullptr;
        RetentionSettingsService *retention = nullptr;
        // Ends the session on the server (after the state forgot it).
        std::function<void()> signOut;
        UrlOpener openUrl;
        // The test paste: the paste keystroke to the frontmost window, with its fallback.
        std::function<void()> testPaste;
        // "Restart Now". Default: leave the event loop with status 0, so the process ends
        // normally and nothing pending is lost.
        std::function<void(int status)> exitProcess;
        std::optional<QJsonObject> bundleInfo;
        QString supportAddress = SupportMail::defaultAddress();
    };

    SettingsViewModel(AppState &state, Dependencies dependencies, QObject *parent = nullptr);

    AppState &state() const { return m_state; }
    RetentionSettingsViewModel &retention() const { return *m_retention; }

    bool isSignedIn() const;
    bool showingDeleteAccountConfirmation() const { return m_showingDeleteAccountConfirmation; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    const std::optional<QString> &deleteAccountError() const { return m_deleteAccountError; }
    bool showingSubscription() const { return m_showingSubscription; }
    void setShowingSubscription(bool value);

    // The screen became visible: load the retention values.
    void appeared();

    // Bounded setters of the preference controls.
    void setHistoryPageSize(qint64 value);
    void setHistoryFontSize(double value);
    void setTranscriptionFontSize(double value);
    // Clamped into the retention limits in force (raised to the minimum, then lowered to the maximum).
    void setAudioDays(qint64 value);
    void setTextDays(qint64 value);

    void runTestPaste();
    void logOut();
    void contactSupport();
    void restoreDefaults();
    void dismissRestartPrompt();
    void restartNow();

    void requestAccountDeletion();
    void cancelAccountDeletion();
    // Never throws; the outcome is in the fields (or the user is signed out).
    QCoro::Task<void> confirmAccountDeletion();

    // "v<short version> (Build <build>)", "-" for a missing or non-text key.
    static QString versionText(const std::optional<QJsonObject> &bundleInfo);
    QString versionText() const { return versionText(m_dependencies.bundleInfo); }
    // The restart prompt's message for the chosen language.
    QString restartMessage() const;
    // The support mail link; invalid when the address makes none.
    QUrl supportURL() const;

signals:
    void changed();

private:
    void signedInChanged();
    void clearSession();

    AppState &m_state;
    Dependencies m_dependencies;
    RetentionSettingsViewModel *m_retention;
    AccountService *m_account;
    bool m_wasSignedIn = false;
    bool m_showingDeleteAccountConfirmation = false;
    bool m_isDeletingAccount = false;
    std::optional<QString> m_deleteAccountError;
    bool m_showingSubscription = false;
    TaskScope m_scope{QStringLiteral("SettingsView")};
};

} // namespace tindrel
