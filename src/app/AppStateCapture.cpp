// The capture and transcription operations of AppState: record, stop, upload and transcribe,
// copy and paste, with the status line, the one session refresh after an expired
// authorisation and the retry offer.
#include "app/AppState.h"

#include "auth/AuthService.h"
#include "auth/AuthServiceError.h"
#include "backend/ErrorReport.h"
#include "backend/TranscribeError.h"
#include "backend/TranscribeService.h"
#include "backend/TransportError.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/ConsentMicrophonePermissionAuthorizer.h"
#include "capture/HotkeyManager.h"
#include "capture/RecordingService.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tindrel {

namespace {

constexpr QStringView component = u"SorvelMacApp";

// The retry offer. It is wider than the pipeline's own retry rule: refusals that the user can
// lift (entitlement, pending uploads) and the pipeline's own status-0 failures (an unreadable
// reply, the proxy size limit) may pass on a later try. Everything not listed is final.
struct RetryOffer {
    TranscribeError::Case failure;
    // For `http`: the statuses that keep the offer; empty means every status.
    std::initializer_list<int> statuses;
};
constexpr RetryOffer retryOffers[] = {
    {TranscribeError::Case::entitlementRequired, {}},
    {TranscribeError::Case::entitlementInactive, {}},
    {TranscribeError::Case::pendingUploadStorageLimit, {}},
    {TranscribeError::Case::http, {0, 502, 503, 504}},
};
// Transport failures keep the offer when they are connectivity failures: timed out,
// connection lost, cannot connect, not connected (TransportError::isConnectivityFailure).

bool offersRetry(const TranscribeError &error)
{
    return std::any_of(std::begin(retryOffers), std::end(retryOffers), [&](const RetryOffer &offer) {
        if (offer.failure != error.kind())
            return false;
        return offer.statuses.size() == 0
               || std::find(offer.statuses.begin(), offer.statuses.end(), error.status()) != offer.statuses.end();
    });
}

bool isExpiredAuthorization(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TranscribeError &error) {
        return error.kind() == TranscribeError::Case::http && error.status() == 401;
    } catch (...) {
        return false;
    }
}

bool isEntitlementRequired(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TranscribeError &error) {
        return error.kind() == TranscribeError::Case::entitlementRequired;
    } catch (...) {
        return false;
    }
}

bool isAuthenticationFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthServiceError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The two failures that mean nobody is signed in any more.
bool isSignedOut(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthServiceError &error) {
        return error.code() == AuthServiceError::Code::notAuthenticated
               || error.code() == AuthServiceError::Code::sessionExpired;
    } catch (...) {
        return false;
    }
}

// The failure's own user-facing text.
QString describe(const std::exception_ptr &failure)
{
    return ErrorReport::of(failure, localized("error.transcribe.failed")).description;
}

QString uploadRetryingText(int retry, int maximum)
{
    return localizedFormat("status.upload_retrying", {}, {}, {retry, maximum});
}

QString transcriptionRetryingText(int retry, int maximum)
{
    return localizedFormat("status.transcription_retrying", {}, {}, {retry, maximum});
}

QString stoppedByLimitText()
{
    return localizedFormat("status.stopped_by_limit", {}, {}, {QString::fromLatin1(AppState::recordingLimitText)});
}

} // namespace

AppState::~AppState() = default;

void AppState::createCaptureServices()
{
    m_microphoneConsent = std::make_shared<ConsentMicrophonePermissionAuthorizer>(m_preferences);
    m_recorder = std::make_unique<RecordingService>(m_microphoneConsent);
    m_transcriber = std::make_unique<TranscribeService>();
    m_clipboard = std::make_unique<ClipboardService>();
    m_autoPaste = std::make_unique<AutoPasteService>();
    m_hotkeys = std::make_unique<HotkeyManager>();
}

void AppState::replaceCaptureServices(CaptureServices services)
{
    if (services.recorder)
        m_recorder = std::move(services.recorder);
    if (services.transcriber)
        m_transcriber = std::move(services.transcriber);
    if (services.clipboard)
        m_clipboard = std::move(services.clipboard);
    if (services.autoPaste)
        m_autoPaste = std::move(services.autoPaste);
    if (services.hotkeys)
        m_hotkeys = std::move(services.hotkeys);
}

AuthService &AppState::authService() const { return m_authService ? *m_authService : AuthService::shared(); }

void AppState::clearSignIn()
{
    setAccessToken(QString());
    setUserEmail(std::nullopt);
    authService().clearSession();
}

QCoro::Task<QString> AppState::authorizedAccessToken()
{
    return tokenFromAuthService(&AuthService::validAccessToken, false);
}

// After the backend refused the token: the same steps around a forced renewal.
QCoro::Task<QString> AppState::reauthorizedAccessToken()
{
    return tokenFromAuthService(&AuthService::forceRefreshAccessToken, true);
}

QCoro::Task<QString> AppState::tokenFromAuthService(TokenOperation operation, bool storeAlways)
{
    if (m_skipsAuthentication)
        co_return m_accessToken;
    if (m_accessToken.isEmpty()) {
        clearSignIn();
        throw AuthServiceError::notAuthenticated();
    }
    const Outcome<QString> token = co_await m_scope.outcome((authService().*operation)(m_supabaseURL));
    if (!token.value) {
        if (isSignedOut(token.failure))
            clearSignIn();
        std::rethrow_exception(token.failure);
    }
    const QString value = *token.value;
    if (storeAlways || value != m_accessToken)
        setAccessToken(value);
    co_return value;
}

void AppState::setStatus(StatusMessageKind kind, const QString &text)
{
    setStatusMessageKind(kind);
    setStatusMessage(text);
}

void AppState::startRecording()
{
    if (m_isRecording || m_isStartingRecording)
        return;
    setPendingTranscriptionRetry(std::nullopt);
    setCanRetryLastTranscription(false);
    setIsStartingRecording(true);
    m_scope.start(runStartRecording());
}

QCoro::Task<void> AppState::runStartRecording()
{
    m_recorder->onFinish = m_scope.bind([this](const QUrl &fileURL) { recordingFinishedByItself(fileURL); });
    const Outcome<void> started = co_await m_scope.outcome(m_recorder->startCapture());
    if (!started.failure) {
        setIsRecording(true);
        setStatus(StatusMessageKind::info, localized("status.recording"));
    } else {
        setStatus(StatusMessageKind::error,
                  localizedFormat("status.recording_failed", {}, {}, {describe(started.failure)}));
    }
    setIsStartingRecording(false);
}

// The recorder ended by itself, which is the length limit. When the user stopped first the
// capture is already collected and there is nothing left to do.
void AppState::recordingFinishedByItself(const QUrl &fileURL)
{
    if (!m_isRecording)
        return;
    const auto stopped = m_recorder->stopCapture();
    handleRecordingStopped(fileURL, stopped ? stopped->duration : 0.0, true);
}

void AppState::stopRecording()
{
    if (!m_isRecording)
        return;
    if (const auto stopped = m_recorder->stopCapture()) {
        handleRecordingStopped(stopped->fileURL, stopped->duration, false);
        return;
    }
    setIsRecording(false);
    setStatus(StatusMessageKind::error, localized("status.recording_no_file"));
}

void AppState::handleRecordingStopped(const QUrl &fileURL, double duration, bool limitReached)
{
    setIsRecording(false);
    const QFileInfo file(fileURL.toLocalFile());
    const qint64 fileSize = file.exists() ? file.size() : 0;
    setLastRecordingURL(fileURL);
    setLastRecordingDuration(duration);
    setLastRecordingFileSize(fileSize);
    if (limitReached) {
        setStatus(StatusMessageKind::warning, stoppedByLimitText());
    } else {
        const auto seconds = static_cast<qint64>(std::trunc(std::max(duration, 0.0)));
        setStatus(StatusMessageKind::info, localizedFormat("status.recording_finished", {}, {}, {seconds, fileSize}));
    }
    m_scope.start(transcribeRecording(fileURL, limitReached, duration));
}

QCoro::Task<void> AppState::transcribeRecording(QUrl fileURL, bool limitReached, double duration)
{
    if (m_isTranscribing)
        co_return;
    setIsTranscribing(true);
    const PendingTranscriptionRetry request{fileURL, duration, limitReached};
    setPendingTranscriptionRetry(request);
    setCanRetryLastTranscription(false);

    const Outcome<QString> token = co_await m_scope.outcome(authorizedAccessToken());
    Outcome<QString> text{std::nullopt, token.failure};
    if (const auto &authorized = token.value) {
        text = co_await m_scope.outcome(transcribeOnce(fileURL, duration, *authorized));
        // One expired authorisation is answered by one forced refresh and one repeat; whatever
        // the repeat brings is final.
        if (isExpiredAuthorization(text.failure)) {
            logLine(component, QStringLiteral("Transcription authorization expired; refreshing the session."));
            text = co_await m_scope.outcome(transcribeAfterRefresh(fileURL, duration));
        }
    }

    if (const auto &transcript = text.value) {
        completeTranscription(*transcript, limitReached);
        setPendingTranscriptionRetry(std::nullopt);
    } else {
        failTranscription(text.failure, request);
    }
    setIsTranscribing(false);
}

QCoro::Task<QString> AppState::transcribeAfterRefresh(QUrl fileURL, double duration)
{
    const QString token = co_await m_scope.guard(reauthorizedAccessToken());
    co_return co_await transcribeOnce(fileURL, duration, token);
}

QCoro::Task<QString> AppState::transcribeOnce(QUrl fileURL, double duration, QString token)
{
    // The pipeline may report retries from any context: only main-thread work is scheduled,
    // and it finds the state gone when it was destroyed meanwhile.
    auto notice = [this](QString (*text)(int, int)) -> TranscribeService::RetryCallback {
        return [this, text](int retry, int maximum) {
            // Queued on the state itself: Qt drops the call once the state is gone.
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): Qt owns the queued call
            QMetaObject::invokeMethod(
                this,
                [this, text, retry, maximum] {
                    setStatusMessage(text(retry, maximum));
                    setStatusMessageKind(StatusMessageKind::info);
                },
                Qt::QueuedConnection);
        };
    };
    TranscribeService::Request request;
    request.fileUrl = fileURL;
    request.duration = duration;
    request.mode = resolvedProcessingMode();
    request.baseUrl = m_supabaseURL;
    request.anonKey = m_supabaseAnonKey;
    request.accessToken = token;
    request.onUploadRetry = notice(&uploadRetryingText);
    request.onTranscriptionRetry = notice(&transcriptionRetryingText);
    co_return co_await m_transcriber->transcribe(std::move(request));
}

void AppState::completeTranscription(const QString &text, bool limitReached)
{
    setPendingTranscriptionRetry(std::nullopt);
    setCanRetryLastTranscription(false);
    setTranscriptionText(text);
    const QString success = localized("status.success");
    if (limitReached)
        setStatus(StatusMessageKind::warning, stoppedByLimitText() + u' ' + success);
    else
        setStatus(StatusMessageKind::success, success);
    m_clipboard->copy(text);
    if (m_autoPasteEnabled)
        m_autoPaste->pasteWithFallback();
}

void AppState::failTranscription(const std::exception_ptr &error, const PendingTranscriptionRetry &request)
{
    if (!isAuthenticationFailure(error)) {
        // The backend refused the chosen mode for this account: a retry uses the default one.
        if (isEntitlementRequired(error))
            setProcessingMode(QStringLiteral("fast"));
        if (isRetryableTranscriptionError(error)) {
            setPendingTranscriptionRetry(request);
            setCanRetryLastTranscription(true);
        } else {
            setPendingTranscriptionRetry(std::nullopt);
            setCanRetryLastTranscription(false);
        }
    } else {
        setPendingTranscriptionRetry(std::nullopt);
        setCanRetryLastTranscription(false);
    }
    setStatus(StatusMessageKind::error, localizedFormat("status.transcription_failed", {}, {}, {describe(error)}));
}

bool AppState::isRetryableTranscriptionError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TranscribeError &failure) {
        return offersRetry(failure);
    } catch (const TransportError &failure) {
        return failure.isConnectivityFailure();
    } catch (...) {
        return false;
    }
}

void AppState::retryLastTranscription()
{
    if (!m_pendingTranscriptionRetry || m_isTranscribing)
        return;
    setStatus(StatusMessageKind::info, localized("status.processing"));
    const PendingTranscriptionRetry request = *m_pendingTranscriptionRetry;
    m_scope.start(transcribeRecording(request.fileURL, request.limitReached, request.duration));
}

} // namespace tindrel
