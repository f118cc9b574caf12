/*
 * Builds and keeps up to date the application's observable state. The constructor creates the
 * capture services, lets the bundle information override the compiled-in backend URL, key,
 * redirect URI and token, loads the stored preferences, and finally applies the UI-testing
 * placeholders. Every setter goes through assign, which emits the change signal only when the
 * value really differs. Preference setters write the store first, even when the value is
 * unchanged. The language setter also writes the system language override, and it raises the
 * restart alert except while m_suppressLanguageAlert is set, which is the case for the whole of
 * construction.
 */
#include "app/AppState.h"

#include "auth/AuthService.h"
#include "backend/BackendConfiguration.h"
#include "backend/ProcessingModeService.h"
#include "backend/TranscribeService.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/HotkeyManager.h"
#include "capture/RecordingService.h"
#include "core/BuildConfig.h"
#include "core/Preferences.h"
#include "supabase/Session.h"

#include <QJsonArray>

namespace tindrel {
namespace {

namespace pref = preference;

// Collects string schemes from each CFBundleURLSchemes array of each CFBundleURLTypes entry.
// Non-string entries and strings containing "$(" are skipped, and missing keys give an empty list.
QStringList registeredSchemes(const QJsonObject &info)
{
    QStringList schemes;
    for (const QJsonValue &type : info.value(u"CFBundleURLTypes").toArray())
        for (const QJsonValue &scheme : type.toObject().value(u"CFBundleURLSchemes").toArray())
            if (scheme.isString() && !scheme.toString().contains(u"$("))
                schemes << scheme.toString();
    return schemes;
}

template<typename T, typename Signal>
void assign(AppState *self, T &field, const T &value, Signal signal)
{
    // Equal values stop here. For example, calling setIsRecording(true) twice emits
    // isRecordingChanged only once.
    if (field == value)
        return;
    field = value;
    // Calls the given pointer-to-member signal on the state object.
    emit(self->*signal)();
}

} // namespace

AppState::AppState(Preferences &preferences, std::optional<QJsonObject> bundleInfo, QStringList arguments, Clock clock,
                   QObject *parent)
    : QObject(parent), m_preferences(preferences), m_clock(std::move(clock)),
      m_supabaseURL(QString::fromUtf8(build::defaultSupabaseURL)),
      m_supabaseAnonKey(QString::fromUtf8(build::defaultSupabaseAnonKey))
{
    // Suppression lets setAppLanguage, called from loadPreferences, skip the restart alert. It is
    // cleared at the end of construction.
    m_suppressLanguageAlert = true;
    createCaptureServices();
    if (bundleInfo)
        applyBundleInfo(*bundleInfo);
    // The UI-testing check comes after applyBundleInfo, so the placeholder token replaces any
    // accepted build-time token.
    loadPreferences();
    if (arguments.contains(QLatin1String(uiTestingSwitch))) {
        m_accessToken = QString::fromUtf8(uiTestingAccessToken);
        m_userEmail = QString::fromUtf8(uiTestingUserEmail);
        m_skipsAuthentication = true;
    }
    m_suppressLanguageAlert = false;
}

void AppState::applyBundleInfo(const QJsonObject &info)
{
    // The provider's resolution, so that transcription requests reach the backend the sign-in
    // talks to. A URL the provider would stop on leaves the compiled-in defaults here.
    if (const auto resolution = BackendConfiguration::read(info); resolution.configuration) {
        m_supabaseURL = resolution.configuration->url;
        m_supabaseAnonKey = resolution.configuration->anonKey;
    }

    // A missing or rejected redirect URI leaves m_supabaseRedirectURI empty.
    if (const QJsonValue redirect = info.value(u"SupabaseRedirectURI");
        redirect.isString() && isAcceptedRedirectURI(redirect.toString(), info))
        m_supabaseRedirectURI = redirect.toString();

    // The token is judged against the injected clock, so tests can fix the time.
    if (const QJsonValue token = info.value(u"SupabaseAccessToken");
        token.isString() && isAcceptedBuildTimeToken(token.toString(), m_clock()))
        m_accessToken = token.toString();
}

bool AppState::isAcceptedRedirectURI(const QString &value, const QJsonObject &bundleInfo)
{
    // Empty values and values containing "$(" are rejected before parsing.
    if (value.isEmpty() || value.contains(u"$("))
        return false;
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // The host must be "auth-callback" in any letter case.
    if (url.host().compare(u"auth-callback", Qt::CaseInsensitive) != 0)
        return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userName().isEmpty()
        || !url.password().isEmpty() || url.port() != -1)
        return false;
    const QStringList schemes = registeredSchemes(bundleInfo);
    // The scheme must match a registered scheme, ignoring case. With no registered schemes, every
    // value is rejected.
    return std::any_of(schemes.begin(), schemes.end(),
                       [&](const QString &scheme) { return scheme.compare(url.scheme(), Qt::CaseInsensitive) == 0; });
}

bool AppState::isAcceptedBuildTimeToken(const QString &token, const QDateTime &now)
{
    // A token whose payload cannot be decoded is rejected.
    const auto claims = supabase::jwtPayload(token);
    if (!claims)
        return false;
    // The role claim must be the string "authenticated", and the subject claim must be a string.
    if (claims->value(u"role").toString() != u"authenticated" || !claims->value(u"role").isString())
        return false;
    if (!claims->value(u"sub").isString())
        return false;
    // The expiry is checked only when it is numeric; a missing or non-numeric exp passes. With now
    // at 1000 s, exp 1030 is rejected and exp 1031 is accepted.
    if (const QJsonValue exp = claims->value(u"exp"); exp.isDouble()) {
        const double limit = static_cast<double>(now.toSecsSinceEpoch()) + 30.0;
        if (!(exp.toDouble() > limit))
            return false;
    }
    return true;
}

void AppState::loadPreferences()
{
    // Values out of range stay in the store untouched; the defaults stand in for them.
    if (const auto size = m_preferences.read(pref::historyPageSize))
        setHistoryPageSize(size->toLongLong());
    if (const auto size = m_preferences.read(pref::historyFontSize))
        setHistoryFontSize(size->toDouble());
    migrateProcessingMode();
    // A stored language that is absent or unknown falls back to the system language.
    const QString language = m_preferences.valueOrDefault(pref::appLanguage).toString();
    setAppLanguage(appLanguageFromRawValue(language).value_or(AppLanguage::system));
    if (const auto size = m_preferences.read(pref::transcriptionFontSize))
        setTranscriptionFontSize(size->toDouble());
    // alwaysOnTop uses valueOrDefault, so its setter always runs and writes the value back to the
    // store.
    setAlwaysOnTop(m_preferences.valueOrDefault(pref::alwaysOnTop).toBool());
    if (const auto show = m_preferences.read(pref::showDeletedRecords))
        setShowDeletedRecords(show->toBool());
}

void AppState::migrateProcessingMode()
{
    const ProcessingModeService &modes = ProcessingModeService::shared();
    const QString fallback = pref::processingMode.defaultValue.toString();
    const auto stored = m_preferences.read(pref::processingMode);
    // The legacy key is read only when the current key is missing, so a stored current mode always
    // wins.
    const auto legacy = stored ? std::nullopt : m_preferences.read(pref::legacyProcessingMode);
    QString candidate = stored.value_or(legacy.value_or(fallback)).toString();
    const bool known = modes.isValid(candidate);
    // An unknown candidate, whether current or legacy, is replaced by the default mode.
    if (!known)
        candidate = fallback;
    setProcessingMode(candidate);
    // The counters grow only when a legacy value was used. For example, an unknown legacy value
    // sets the default mode and increments both counters by one.
    if (legacy) {
        auto increment = [this](const Preference &counter) {
            m_preferences.setValue(counter.name(), m_preferences.valueOrDefault(counter).toLongLong() + 1);
        };
        increment(pref::processingModeMigrationCount);
        if (!known)
            increment(pref::processingModeUnknownMigrationCount);
    }
    // The legacy key is removed on every launch, whether or not it was used.
    m_preferences.remove(pref::legacyProcessingMode.name());
}

void AppState::applyLanguage()
{
    // For the system language the override is removed; otherwise it becomes a one-element list
    // holding the raw value. Both cases are flushed at once.
    if (m_appLanguage == AppLanguage::system)
        m_preferences.remove(pref::appleLanguages.name());
    else
        m_preferences.setValue(pref::appleLanguages.name(), QStringList{rawValue(m_appLanguage)});
    m_preferences.flush();
    // This runs whether or not the language actually changed, so any call to setAppLanguage after
    // construction raises the alert.
    if (!m_suppressLanguageAlert)
        setShowRestartAlert(true);
}

QString AppState::resolvedProcessingMode()
{
    // A mode the catalogue knows is returned untouched.
    if (ProcessingModeService::shared().isValid(m_processingMode))
        return m_processingMode;
    // The repair goes through setProcessingMode, so the default is also written to the store.
    setProcessingMode(pref::processingMode.defaultValue.toString());
    return m_processingMode;
}

// Auto-paste is reset through its setter only, because it is not a stored preference. The language
// reset raises the restart alert through setAppLanguage.
void AppState::resetPreferences()
{
    setHistoryPageSize(pref::historyPageSize.defaultValue.toLongLong());
    setHistoryFontSize(pref::historyFontSize.defaultValue.toDouble());
    setProcessingMode(pref::processingMode.defaultValue.toString());
    setAppLanguage(appLanguageFromRawValue(pref::appLanguage.defaultValue.toString()).value_or(AppLanguage::system));
    setTranscriptionFontSize(pref::transcriptionFontSize.defaultValue.toDouble());
    setAlwaysOnTop(pref::alwaysOnTop.defaultValue.toBool());
    setAutoPasteEnabled(defaultAutoPasteEnabled);
    setShowDeletedRecords(pref::showDeletedRecords.defaultValue.toBool());
}

// Live state.
void AppState::setIsRecording(bool v) { assign(this, m_isRecording, v, &AppState::isRecordingChanged); }
void AppState::setIsStartingRecording(bool v)
{
    assign(this, m_isStartingRecording, v, &AppState::isStartingRecordingChanged);
}
void AppState::setIsTranscribing(bool v) { assign(this, m_isTranscribing, v, &AppState::isTranscribingChanged); }
void AppState::setStatusMessage(std::optional<QString> v)
{
    assign(this, m_statusMessage, v, &AppState::statusMessageChanged);
}
void AppState::setStatusMessageKind(StatusMessageKind v)
{
    assign(this, m_statusMessageKind, v, &AppState::statusMessageKindChanged);
}
void AppState::setTranscriptionText(const QString &v)
{
    assign(this, m_transcriptionText, v, &AppState::transcriptionTextChanged);
}
void AppState::setAutoPasteEnabled(bool v) { assign(this, m_autoPasteEnabled, v, &AppState::autoPasteEnabledChanged); }
void AppState::setCanRetryLastTranscription(bool v)
{
    assign(this, m_canRetryLastTranscription, v, &AppState::canRetryLastTranscriptionChanged);
}
void AppState::setShowRestartAlert(bool v) { assign(this, m_showRestartAlert, v, &AppState::showRestartAlertChanged); }

// Preferences: written on every assignment, before observers hear of the change.
void AppState::setHistoryPageSize(qint64 v)
{
    // The store is written before the comparison, so even an unchanged value is written again.
    m_preferences.setValue(pref::historyPageSize.name(), v);
    assign(this, m_historyPageSize, v, &AppState::historyPageSizeChanged);
}
void AppState::setHistoryFontSize(double v)
{
    m_preferences.setValue(pref::historyFontSize.name(), v);
    assign(this, m_historyFontSize, v, &AppState::historyFontSizeChanged);
}
void AppState::setProcessingMode(const QString &v)
{
    m_preferences.setValue(pref::processingMode.name(), v);
    assign(this, m_processingMode, v, &AppState::processingModeChanged);
}
void AppState::setAppLanguage(AppLanguage v)
{
    // The system language is represented by the absence of the key, not by a stored value.
    if (v == AppLanguage::system)
        m_preferences.remove(pref::appLanguage.name());
    else
        m_preferences.setValue(pref::appLanguage.name(), rawValue(v));
    m_preferences.flush();
    // The change is computed before the assignment. applyLanguage runs either way, and only a real
    // change emits appLanguageChanged.
    const bool changed = m_appLanguage != v;
    m_appLanguage = v;
    applyLanguage();
    if (changed)
        emit appLanguageChanged();
}
void AppState::setTranscriptionFontSize(double v)
{
    m_preferences.setValue(pref::transcriptionFontSize.name(), v);
    assign(this, m_transcriptionFontSize, v, &AppState::transcriptionFontSizeChanged);
}
void AppState::setAlwaysOnTop(bool v)
{
    m_preferences.setValue(pref::alwaysOnTop.name(), v);
    assign(this, m_alwaysOnTop, v, &AppState::alwaysOnTopChanged);
}
void AppState::setShowDeletedRecords(bool v)
{
    m_preferences.setValue(pref::showDeletedRecords.name(), v);
    assign(this, m_showDeletedRecords, v, &AppState::showDeletedRecordsChanged);
}

// Backend connection facts.
void AppState::setSupabaseURL(const QString &v) { assign(this, m_supabaseURL, v, &AppState::supabaseURLChanged); }
void AppState::setSupabaseAnonKey(const QString &v)
{
    assign(this, m_supabaseAnonKey, v, &AppState::supabaseAnonKeyChanged);
}
void AppState::setAccessToken(const QString &v) { assign(this, m_accessToken, v, &AppState::accessTokenChanged); }
void AppState::setUserEmail(std::optional<QString> v) { assign(this, m_userEmail, v, &AppState::userEmailChanged); }
void AppState::setSupabaseRedirectURI(const QString &v)
{
    assign(this, m_supabaseRedirectURI, v, &AppState::supabaseRedirectURIChanged);
}
void AppState::setLastRecordingURL(std::optional<QUrl> v)
{
    assign(this, m_lastRecordingURL, v, &AppState::lastRecordingURLChanged);
}
void AppState::setLastRecordingDuration(double v)
{
    assign(this, m_lastRecordingDuration, v, &AppState::lastRecordingDurationChanged);
}
void AppState::setLastRecordingFileSize(qint64 v)
{
    assign(this, m_lastRecordingFileSize, v, &AppState::lastRecordingFileSizeChanged);
}

// ---- Who is signed in (lifecycle) ----

void AppState::signIn(const QString &email, const AuthTokens &tokens)
{
    // The e-mail and token are updated in the state first, and the tokens are then handed to the
    // auth service to store.
    setUserEmail(email);
    setAccessToken(tokens.accessToken);
    authService().storeTokens(email, tokens.accessToken, tokens.refreshToken);
}

void AppState::signOut() { clearSignIn(); }

// ---- end of who is signed in ----

} // namespace tindrel
