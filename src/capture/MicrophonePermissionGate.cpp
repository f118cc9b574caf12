#include "capture/MicrophonePermissionGate.h"

#include "capture/RecordingServiceError.h"

namespace tindrel {

MicrophonePermissionGate::MicrophonePermissionGate(std::shared_ptr<MicrophonePermissionAuthorizing> authorizer,
                                                   QObject *parent)
    : QObject(parent), m_authorizer(std::move(authorizer))
{}

QCoro::Task<void> MicrophonePermissionGate::ensureAuthorized()
{
    using Code = RecordingServiceError::Code;
    // A second start while the prompt is open fails at once rather than joining it.
    if (m_state == State::requesting)
        throw RecordingServiceError(Code::microphonePermissionRequestInProgress);

    switch (m_authorizer->authorizationStatus()) {
    case MicrophoneAuthorizationStatus::authorized:
        co_return;
    case MicrophoneAuthorizationStatus::restricted:
    case MicrophoneAuthorizationStatus::denied:
        throw RecordingServiceError(Code::microphonePermissionDenied);
    case MicrophoneAuthorizationStatus::notDetermined:
        break;
    }

    m_state = State::requesting;
    // The frame keeps the authorizer alive even if the gate goes away during the prompt.
    const auto authorizer = m_authorizer;
    const Outcome<bool> granted = co_await m_scope.outcome(authorizer->requestAccess());
    m_state = State::idle;
    if (granted.failure)
        std::rethrow_exception(granted.failure);
    if (!*granted.value)
        throw RecordingServiceError(Code::microphonePermissionNotGranted);
}

} // namespace tindrel
