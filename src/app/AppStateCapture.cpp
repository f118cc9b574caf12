// The capture and transcription operations of AppState: record, stop, upload and transcribe,
// copy and paste, with the status line, the one session refresh after an expired
// authorisation and the retry offer.
#include "app/AppState.h"

#include "auth/AuthService.h"
#include "auth/AuthServiceError.h"
#include "backend/FileReadError.h"
#include "backend/TranscribeError.h"
#include "backend/TranscribeService.h"
#include "backend/TransportError.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/ConsentMicrophonePermissionAuthorizer.h"
#include "capture/HotkeyManager.h"
#include "capture/RecordingService.h"
#include "capture/RecordingServiceError.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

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

// The failure's own user-facing text; every error type of ours keeps it in what().
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TranscribeError &error) {
        return error.description();
    } catch (const TransportError &error) {
        return error.description();
    } catch (const FileReadError &error) {
        return error.description();
    } catch (const RecordingServiceError &error) {
        return error.description();
    } catch (const AuthServiceError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return localized("error.transcribe.failed");
    }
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
    QPointer<AppState> self(this);
    std::exception_ptr failure;
    QString token;
    try {
        token = co_await (authService().*operation)(m_supabaseURL);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self && isSignedOut(failure))
            clearSignIn();
        std::rethrow_exception(failure);
    }
    if (self && (storeAlways || token != m_accessToken))
        setAccessToken(token);
    co_return token;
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
    detachTask(component, runStartRecording());
}

QCoro::Task<void> AppState::runStartRecording()
{
    QPointer<AppState> self(this);
    m_recorder->onFinish = [self](const QUrl &fileURL) {
        if (self)
            self->recordingFinishedByItself(fileURL);
    };
    std::exception_ptr failure;
    try {
        co_await m_recorder->startCapture();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        setIsRecording(true);
        setStatus(StatusMessageKind::info, localized("status.recording"));
    } else {
        setStatus(StatusMessageKind::error, localizedFormat("status.recording_failed", {}, {}, {describe(failure)}));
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
    detachTask(component, transcribeRecording(fileURL, limitReached, duration));
}

QCoro::Task<void> AppState::transcribeRecording(QUrl fileURL, bool limitReached, double duration)
{
    if (m_isTranscribing)
        co_return;
    QPointer<AppState> self(this);
    setIsTranscribing(true);
    const PendingTranscriptionRetry request{fileURL, duration, limitReached};
    setPendingTranscriptionRetry(request);
    setCanRetryLastTranscription(false);

    std::exception_ptr failure;
    bool authorized = false;
    QString text;
    try {
        const QString token = co_await authorizedAccessToken();
        if (!self)
            co_return;
        authorized = true;
        text = co_await transcribeOnce(fileURL, duration, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // One expired authorisation is answered by one forced refresh and one repeat; whatever
    // the repeat brings is final.
    if (failure && authorized && isExpiredAuthorization(failure)) {
        logLine(component, QStringLiteral("Transcription authorization expired; refreshing the session."));
        failure = nullptr;
        try {
            const QString token = co_await reauthorizedAccessToken();
            if (!self)
                co_return;
            text = co_await transcribeOnce(fileURL, duration, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }

    if (failure) {
        failTranscription(failure, request);
    } else {
        completeTranscription(text, limitReached);
        setPendingTranscriptionRetry(std::nullopt);
    }
    setIsTranscribing(false);
}

QCoro::Task<QString> AppState::transcribeOnce(QUrl fileURL, double duration, QString token)
{
    // The pipeline may report retries from any context: only main-thread work is scheduled,
    // and it finds the state gone when it was destroyed meanwhile.
    QPointer<AppState> self(this);
    auto notice = [self](QString (*text)(int, int)) -> TranscribeService::RetryCallback {
        return [self, text](int retry, int maximum) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, text, retry, maximum] {
                    if (!self)
                        return;
                    self->setStatusMessage(text(retry, maximum));
                    self->setStatusMessageKind(StatusMessageKind::info);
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
    detachTask(component, transcribeRecording(request.fileURL, request.limitReached, request.duration));
}

} // namespace tindrel
