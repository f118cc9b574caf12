#pragma once

#include "app/AppLanguage.h"
#include "app/PendingTranscriptionRetry.h"
#include "app/StatusMessageKind.h"
#include "auth/AuthTokens.h"
#include "core/Clock.h"
#include "core/Preference.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tindrel {

class AuthService;
class AutoPasteService;
class ClipboardService;
class ConsentMicrophonePermissionAuthorizer;
class HotkeyManager;
class Preferences;
class RecordingService;
class TranscribeService;

// The one observable application state: the live capture-and-transcribe state, the user's
// preferences (written the moment they change) and the backend connection facts.
// Main thread only.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isStartingRecording READ isStartingRecording WRITE setIsStartingRecording NOTIFY
                   isStartingRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing WRITE setIsTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)
    Q_PROPERTY(tindrel::StatusMessageKind statusMessageKind READ statusMessageKind WRITE setStatusMessageKind NOTIFY
                   statusMessageKindChanged)
    Q_PROPERTY(
        QString transcriptionText READ transcriptionText WRITE setTranscriptionText NOTIFY transcriptionTextChanged)
    Q_PROPERTY(bool autoPasteEnabled READ autoPasteEnabled WRITE setAutoPasteEnabled NOTIFY autoPasteEnabledChanged)
    Q_PROPERTY(bool canRetryLastTranscription READ canRetryLastTranscription WRITE setCanRetryLastTranscription NOTIFY
                   canRetryLastTranscriptionChanged)
    Q_PROPERTY(qint64 historyPageSize READ historyPageSize WRITE setHistoryPageSize NOTIFY historyPageSizeChanged)
    Q_PROPERTY(double historyFontSize READ historyFontSize WRITE setHistoryFontSize NOTIFY historyFontSizeChanged)
    Q_PROPERTY(QString processingMode READ processingMode WRITE setProcessingMode NOTIFY processingModeChanged)
    Q_PROPERTY(tindrel::AppLanguage appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(bool showRestartAlert READ showRestartAlert WRITE setShowRestartAlert NOTIFY showRestartAlertChanged)
    Q_PROPERTY(double transcriptionFontSize READ transcriptionFontSize WRITE setTranscriptionFontSize NOTIFY
                   transcriptionFontSizeChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY alwaysOnTopChanged)
    Q_PROPERTY(
        bool showDeletedRecords READ showDeletedRecords WRITE setShowDeletedRecords NOTIFY showDeletedRecordsChanged)
    Q_PROPERTY(QString supabaseURL READ supabaseURL WRITE setSupabaseURL NOTIFY supabaseURLChanged)
    Q_PROPERTY(QString supabaseAnonKey READ supabaseAnonKey WRITE setSupabaseAnonKey NOTIFY supabaseAnonKeyChanged)
    Q_PROPERTY(QString accessToken READ accessToken WRITE setAccessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString userEmail READ userEmailText NOTIFY userEmailChanged)
    Q_PROPERTY(QString supabaseRedirectURI READ supabaseRedirectURI WRITE setSupabaseRedirectURI NOTIFY
                   supabaseRedirectURIChanged)
    Q_PROPERTY(QUrl lastRecordingURL READ lastRecordingURLValue NOTIFY lastRecordingURLChanged)
    Q_PROPERTY(double lastRecordingDuration READ lastRecordingDuration WRITE setLastRecordingDuration NOTIFY
                   lastRecordingDurationChanged)
    Q_PROPERTY(qint64 lastRecordingFileSize READ lastRecordingFileSize WRITE setLastRecordingFileSize NOTIFY
                   lastRecordingFileSizeChanged)

public:
    // Placeholders of the "-uiTestingSkipAuth" switch; never sent anywhere.
    static constexpr const char *uiTestingAccessToken = "ui-testing-access-token";
    static constexpr const char *uiTestingUserEmail = "ui-testing@tindrel.invalid";
    static constexpr const char *uiTestingSwitch = "-uiTestingSkipAuth";
    // Not a stored preference: every launch starts with auto-paste on.
    static constexpr bool defaultAutoPasteEnabled = true;

    // `bundleInfo` is the information dictionary (none when the bundle has none); the
    // arguments are the process's command line. Construction never fails.
    AppState(Preferences &preferences, std::optional<QJsonObject> bundleInfo, QStringList arguments,
             Clock clock = systemClock(), QObject *parent = nullptr);
    ~AppState() override;

    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool value);
    bool isStartingRecording() const { return m_isStartingRecording; }
    void setIsStartingRecording(bool value);
    bool isTranscribing() const { return m_isTranscribing; }
    void setIsTranscribing(bool value);
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    QString statusMessageText() const { return m_statusMessage.value_or(QString()); }
    void setStatusMessage(std::optional<QString> value);
    StatusMessageKind statusMessageKind() const { return m_statusMessageKind; }
    void setStatusMessageKind(StatusMessageKind value);
    const QString &transcriptionText() const { return m_transcriptionText; }
    void setTranscriptionText(const QString &value);
    bool autoPasteEnabled() const { return m_autoPasteEnabled; }
    void setAutoPasteEnabled(bool value);
    bool canRetryLastTranscription() const { return m_canRetryLastTranscription; }
    void setCanRetryLastTranscription(bool value);
    bool suppressLanguageAlert() const { return m_suppressLanguageAlert; }
    void setSuppressLanguageAlert(bool value) { m_suppressLanguageAlert = value; }
    const std::optional<PendingTranscriptionRetry> &pendingTranscriptionRetry() const
    {
        return m_pendingTranscriptionRetry;
    }
    void setPendingTranscriptionRetry(std::optional<PendingTranscriptionRetry> value)
    {
        m_pendingTranscriptionRetry = std::move(value);
    }

    qint64 historyPageSize() const { return m_historyPageSize; }
    void setHistoryPageSize(qint64 value);
    double historyFontSize() const { return m_historyFontSize; }
    void setHistoryFontSize(double value);
    const QString &processingMode() const { return m_processingMode; }
    void setProcessingMode(const QString &value);
    AppLanguage appLanguage() const { return m_appLanguage; }
    void setAppLanguage(AppLanguage value);
    bool showRestartAlert() const { return m_showRestartAlert; }
    void setShowRestartAlert(bool value);
    double transcriptionFontSize() const { return m_transcriptionFontSize; }
    void setTranscriptionFontSize(double value);
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    void setAlwaysOnTop(bool value);
    bool showDeletedRecords() const { return m_showDeletedRecords; }
    void setShowDeletedRecords(bool value);

    const QString &supabaseURL() const { return m_supabaseURL; }
    void setSupabaseURL(const QString &value);
    const QString &supabaseAnonKey() const { return m_supabaseAnonKey; }
    void setSupabaseAnonKey(const QString &value);
    const QString &accessToken() const { return m_accessToken; }
    void setAccessToken(const QString &value);
    const std::optional<QString> &userEmail() const { return m_userEmail; }
    QString userEmailText() const { return m_userEmail.value_or(QString()); }
    void setUserEmail(std::optional<QString> value);
    const QString &supabaseRedirectURI() const { return m_supabaseRedirectURI; }
    void setSupabaseRedirectURI(const QString &value);
    const std::optional<QUrl> &lastRecordingURL() const { return m_lastRecordingURL; }
    QUrl lastRecordingURLValue() const { return m_lastRecordingURL.value_or(QUrl()); }
    void setLastRecordingURL(std::optional<QUrl> value);
    double lastRecordingDuration() const { return m_lastRecordingDuration; }
    void setLastRecordingDuration(double value);
    qint64 lastRecordingFileSize() const { return m_lastRecordingFileSize; }
    void setLastRecordingFileSize(qint64 value);

    // The stored mode when the catalogue knows it; otherwise repairs it to "fast".
    QString resolvedProcessingMode();
    // "Restore Default Settings".
    void resetPreferences();

    Preferences &preferences() const { return m_preferences; }

    // ---- Who is signed in (lifecycle) ----
    // The sign-in screen's handler: the e-mail and token become the state's (which shows the
    // workspace), and the tokens are stored for the next launch.
    void signIn(const QString &email, const AuthTokens &tokens);
    // Back to the sign-in screen; the session ends on the server and the stored copy goes.
    void signOut();
    // ---- end of who is signed in ----

    // Exposed for tests of the construction rules.
    static bool isAcceptedRedirectURI(const QString &value, const QJsonObject &bundleInfo);
    static bool isAcceptedBuildTimeToken(const QString &token, const QDateTime &now);

    // ---- Capture and transcription (AppStateCapture.cpp) ----
    // One capture from the record control to the transcript on the clipboard, narrated in the
    // status line. Main thread; tasks started here hold the state weakly.

    // The limit as the status texts name it: whole minutes and "m".
    static constexpr const char *recordingLimitText = "2m";

    RecordingService &recorder() const { return *m_recorder; }
    TranscribeService &transcriber() const { return *m_transcriber; }
    ClipboardService &clipboard() const { return *m_clipboard; }
    AutoPasteService &autoPaste() const { return *m_autoPaste; }
    HotkeyManager &hotkeys() const { return *m_hotkeys; }
    // The recorder's microphone consent; the UI installs its dialog here.
    ConsentMicrophonePermissionAuthorizer &microphoneConsent() const { return *m_microphoneConsent; }

    // Begins a capture; failures go to the status line. Ignored while one starts or runs.
    void startRecording();
    // Ends the user's capture and starts its transcription.
    void stopRecording();
    // Upload, transcribe, copy and paste one recorded file. Dropped while another run is going.
    QCoro::Task<void> transcribeRecording(QUrl fileURL, bool limitReached, double duration);
    // Runs the pending request again; ignored when none is pending or a run is going.
    void retryLastTranscription();
    // The access token for a backend request, valid now. Signs the user out locally (and
    // throws) when the session is gone.
    QCoro::Task<QString> authorizedAccessToken();

    // Whether a failed run keeps its request for the retry control.
    static bool isRetryableTranscriptionError(const std::exception_ptr &error);

    // The authentication service of the token steps; AuthService::shared() unless one is set.
    void setAuthService(AuthService &service) { m_authService = &service; }
    AuthService &authService() const;

    // Tests swap in services built over their own seams (short time-outs, paste doubles).
    // Empty fields keep the current service.
    struct CaptureServices {
        std::unique_ptr<RecordingService> recorder;
        std::unique_ptr<TranscribeService> transcriber;
        std::unique_ptr<ClipboardService> clipboard;
        std::unique_ptr<AutoPasteService> autoPaste;
        std::unique_ptr<HotkeyManager> hotkeys;
    };
    void replaceCaptureServices(CaptureServices services);
    // ---- end of capture and transcription ----

signals:
    void isRecordingChanged();
    void isStartingRecordingChanged();
    void isTranscribingChanged();
    void statusMessageChanged();
    void statusMessageKindChanged();
    void transcriptionTextChanged();
    void autoPasteEnabledChanged();
    void canRetryLastTranscriptionChanged();
    void historyPageSizeChanged();
    void historyFontSizeChanged();
    void processingModeChanged();
    void appLanguageChanged();
    void showRestartAlertChanged();
    void transcriptionFontSizeChanged();
    void alwaysOnTopChanged();
    void showDeletedRecordsChanged();
    void supabaseURLChanged();
    void supabaseAnonKeyChanged();
    void accessTokenChanged();
    void userEmailChanged();
    void supabaseRedirectURIChanged();
    void lastRecordingURLChanged();
    void lastRecordingDurationChanged();
    void lastRecordingFileSizeChanged();

private:
    // ---- Capture and transcription (AppStateCapture.cpp) ----
    void createCaptureServices();
    QCoro::Task<void> runStartRecording();
    void recordingFinishedByItself(const QUrl &fileURL);
    void handleRecordingStopped(const QUrl &fileURL, double duration, bool limitReached);
    QCoro::Task<QString> transcribeOnce(QUrl fileURL, double duration, QString token);
    QCoro::Task<QString> transcribeAfterRefresh(QUrl fileURL, double duration);
    void completeTranscription(const QString &text, bool limitReached);
    void failTranscription(const std::exception_ptr &error, const PendingTranscriptionRetry &request);
    QCoro::Task<QString> reauthorizedAccessToken();
    using TokenOperation = QCoro::Task<QString> (AuthService::*)(QString backendUrl);
    QCoro::Task<QString> tokenFromAuthService(TokenOperation operation, bool storeAlways);
    void clearSignIn();
    void setStatus(StatusMessageKind kind, const QString &text);

    std::shared_ptr<ConsentMicrophonePermissionAuthorizer> m_microphoneConsent;
    std::unique_ptr<RecordingService> m_recorder;
    std::unique_ptr<TranscribeService> m_transcriber;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::unique_ptr<AutoPasteService> m_autoPaste;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    AuthService *m_authService = nullptr;
    bool m_skipsAuthentication = false;
    // ---- end of capture and transcription ----

    void applyBundleInfo(const QJsonObject &info);
    void loadPreferences();
    void migrateProcessingMode();
    void applyLanguage();

    Preferences &m_preferences;
    Clock m_clock;

    bool m_isRecording = false;
    bool m_isStartingRecording = false;
    bool m_isTranscribing = false;
    std::optional<QString> m_statusMessage;
    StatusMessageKind m_statusMessageKind = StatusMessageKind::info;
    QString m_transcriptionText;
    bool m_autoPasteEnabled = defaultAutoPasteEnabled;
    bool m_canRetryLastTranscription = false;
    bool m_suppressLanguageAlert = true;
    std::optional<PendingTranscriptionRetry> m_pendingTranscriptionRetry;
    qint64 m_historyPageSize = preference::historyPageSize.defaultValue.toLongLong();
    double m_historyFontSize = preference::historyFontSize.defaultValue.toDouble();
    QString m_processingMode = preference::processingMode.defaultValue.toString();
    AppLanguage m_appLanguage = AppLanguage::system;
    bool m_showRestartAlert = false;
    double m_transcriptionFontSize = preference::transcriptionFontSize.defaultValue.toDouble();
    bool m_alwaysOnTop = preference::alwaysOnTop.defaultValue.toBool();
    bool m_showDeletedRecords = preference::showDeletedRecords.defaultValue.toBool();
    QString m_supabaseURL;
    QString m_supabaseAnonKey;
    QString m_accessToken;
    std::optional<QString> m_userEmail;
    QString m_supabaseRedirectURI;
    std::optional<QUrl> m_lastRecordingURL;
    double m_lastRecordingDuration = 0;
    qint64 m_lastRecordingFileSize = 0;
    TaskScope m_scope{QStringLiteral("SorvelMacApp")};
};

} // namespace tindrel
