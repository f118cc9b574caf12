/*
 * Forwards clamped preference values to AppState and delegates retention days to a
 * RetentionSettingsViewModel. It also watches sign-in transitions so that a fresh session reloads
 * retention, and runs account deletion as a coroutine inside a TaskScope. Changes from the
 * retention model, the user email and the restart alert are re-emitted as changed(). Access token
 * changes go through signedInChanged() first.
 */
#include "ui/SettingsViewModel.h"

#include "app/AppState.h"
#include "backend/AccountService.h"
#include "backend/AccountServiceError.h"
#include "backend/ErrorReport.h"
#include "core/BundleInfo.h"
#include "core/Localizer.h"

#include <QCoreApplication>

#include <algorithm>

namespace tindrel {
namespace {

// Yields "-" when there is no bundle info, or when the key is missing or holds a non-string value,
// so a numeric version entry also shows as "-".
QString bundleText(const std::optional<QJsonObject> &bundleInfo, const char *key)
{
    if (!bundleInfo)
        return QStringLiteral("-");
    const QJsonValue value = bundleInfo->value(QLatin1StringView(key));
    return value.isString() ? value.toString() : QStringLiteral("-");
}

} // namespace

// The initializers rely on declaration order: m_dependencies is filled before m_retention reads
// it, and m_state is set before isSignedIn() seeds m_wasSignedIn. An AccountService created here
// is parented to the model and is deleted with it.
SettingsViewModel::SettingsViewModel(AppState &state, Dependencies dependencies, QObject *parent)
    : QObject(parent), m_state(state), m_dependencies(std::move(dependencies)),
      m_retention(new RetentionSettingsViewModel(m_dependencies.retention, this)),
      m_account(m_dependencies.account
                    ? m_dependencies.account
                    : new AccountService(nullptr, BundleInfo::main(), AccountService::defaultRequestTimeout, this)),
      m_wasSignedIn(isSignedIn())
{
    connect(m_retention, &RetentionSettingsViewModel::changed, this, &SettingsViewModel::changed);
    // Routed through signedInChanged() instead of straight to changed(), so that the signed-out to
    // signed-in edge can trigger a retention load.
    connect(&state, &AppState::accessTokenChanged, this, &SettingsViewModel::signedInChanged);
    connect(&state, &AppState::userEmailChanged, this, &SettingsViewModel::changed);
    connect(&state, &AppState::showRestartAlertChanged, this, &SettingsViewModel::changed);
}

bool SettingsViewModel::isSignedIn() const { return !m_state.accessToken().isEmpty(); }

void SettingsViewModel::signedInChanged()
{
    // Only a false-to-true transition loads retention; signing out just updates the flag and emits
    // changed().
    const bool signedIn = isSignedIn();
    // Signing in while the page is open brings the retention values of the new session.
    if (signedIn && !m_wasSignedIn)
        m_retention->load();
    m_wasSignedIn = signedIn;
    emit changed();
}

// Loads on every call, not only the first.
void SettingsViewModel::appeared() { m_retention->load(); }

void SettingsViewModel::setShowingSubscription(bool value)
{
    // Skips the changed() emission when the value is unchanged.
    if (m_showingSubscription == value)
        return;
    m_showingSubscription = value;
    emit changed();
}

void SettingsViewModel::setHistoryPageSize(qint64 value)
{
    // For example, 0 becomes 1 and 80 becomes 50.
    m_state.setHistoryPageSize(std::clamp(value, minimumPageSize, maximumPageSize));
}

void SettingsViewModel::setHistoryFontSize(double value)
{
    // The value is rounded before it is clamped, so 9.6 becomes 10, 17.5 becomes 18 and 24.4
    // becomes 24.
    m_state.setHistoryFontSize(std::clamp(std::round(value), minimumHistoryFontSize, maximumHistoryFontSize));
}

void SettingsViewModel::setTranscriptionFontSize(double value)
{
    m_state.setTranscriptionFontSize(
        std::clamp(std::round(value), minimumTranscriptFontSize, maximumTranscriptFontSize));
}

void SettingsViewModel::setAudioDays(qint64 value)
{
    // Uses the limits in force at the moment of the call.
    m_retention->setAudioDays(m_retention->limits().audio.clamp(value));
}

void SettingsViewModel::setTextDays(qint64 value) { m_retention->setTextDays(m_retention->limits().text.clamp(value)); }

void SettingsViewModel::runTestPaste()
{
    if (m_dependencies.testPaste)
        m_dependencies.testPaste();
}

void SettingsViewModel::clearSession()
{
    // The local session is cleared before the server sign-out callback runs; when no callback is
    // given, only local state is cleared.
    m_state.setAccessToken(QString());
    m_state.setUserEmail(std::nullopt);
    if (m_dependencies.signOut)
        m_dependencies.signOut();
}

void SettingsViewModel::logOut() { clearSession(); }

QUrl SettingsViewModel::supportURL() const
{
    return SupportMail::url(SupportMail::supportSubject, m_dependencies.supportAddress);
}

void SettingsViewModel::contactSupport()
{
    const QUrl url = supportURL();
    // Does nothing when the address yields no valid link or no opener was supplied.
    if (url.isValid() && m_dependencies.openUrl)
        m_dependencies.openUrl(url);
}

void SettingsViewModel::restoreDefaults()
{
    // Resetting the language raises the restart prompt through the state.
    m_state.resetPreferences();
}

void SettingsViewModel::dismissRestartPrompt() { m_state.setShowRestartAlert(false); }

void SettingsViewModel::restartNow()
{
    // With no injected exit function, the event loop ends with status 0.
    if (m_dependencies.exitProcess)
        m_dependencies.exitProcess(0);
    else
        QCoreApplication::exit(0);
}

QString SettingsViewModel::restartMessage() const
{
    // clang-format off
    return localizedFormat("Tindrel must be restarted to update the interface to %@. Your active recording session will be saved.", {}, {}, {displayName(m_state.appLanguage())});
    // clang-format on
}

void SettingsViewModel::requestAccountDeletion()
{
    // While a deletion request is running, the confirmation cannot be reopened.
    if (m_isDeletingAccount)
        return;
    m_showingDeleteAccountConfirmation = true;
    emit changed();
}

void SettingsViewModel::cancelAccountDeletion()
{
    m_showingDeleteAccountConfirmation = false;
    emit changed();
}

QCoro::Task<void> SettingsViewModel::confirmAccountDeletion()
{
    // A second confirmation during a running request returns immediately, so only one deletion
    // call is ever in flight.
    if (m_isDeletingAccount)
        co_return;
    // The confirmation is hidden and any earlier error is cleared before the await, and changed()
    // lets the view show the progress state.
    m_showingDeleteAccountConfirmation = false;
    m_isDeletingAccount = true;
    m_deleteAccountError.reset();
    emit changed();

    // The failure is returned inside the Outcome rather than thrown, which keeps the coroutine
    // from throwing.
    const Outcome<void> deletion = co_await m_scope.outcome(m_account->deleteAccount());
    if (deletion.failure) {
        // ErrorReport::of receives the failure together with the account-unavailable description,
        // and its text becomes the error shown to the user.
        m_deleteAccountError =
            ErrorReport::of(deletion.failure, AccountServiceError::unavailable().description()).description;
        m_isDeletingAccount = false;
        emit changed();
        co_return;
    }
    // On success, the progress flag is cleared and announced first; the session is then cleared,
    // which signs the user out.
    m_isDeletingAccount = false;
    emit changed();
    clearSession();
}

QString SettingsViewModel::versionText(const std::optional<QJsonObject> &bundleInfo)
{
    // For example, short version 1.2 and build 34 give "v1.2 (Build 34)"; with no bundle info the
    // result is "v- (Build -)".
    return QStringLiteral("v%1 (Build %2)")
        .arg(bundleText(bundleInfo, "CFBundleShortVersionString"), bundleText(bundleInfo, "CFBundleVersion"));
}

} // namespace tindrel
