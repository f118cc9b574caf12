/*
 * Maps each capture-start failure code to an error kind and a localised one-line description. The
 * two permission refusals count as forbidden; every other code, the in-progress request included,
 * counts as local.
 */
#include "capture/RecordingServiceError.h"

#include "core/Localizer.h"

namespace tindrel {

RecordingServiceError::RecordingServiceError(Code code, QString detail) : m_code(code), m_detail(std::move(detail)) {}

ErrorKind RecordingServiceError::errorKind() const
{
    return m_code == Code::microphonePermissionDenied || m_code == Code::microphonePermissionNotGranted
               ? ErrorKind::forbidden
               : ErrorKind::local;
}

QString RecordingServiceError::description() const
{
    switch (m_code) {
    case Code::microphonePermissionNotGranted:
        return localized("error.microphone_permission_not_granted");
    case Code::microphonePermissionDenied:
        return localized("error.microphone_permission_denied");
    case Code::microphonePermissionRequestInProgress:
        return localized("error.microphone_permission_request_in_progress");
    case Code::audioInputUnavailable:
        // The device and file codes pass an English default and a translator note along with the
        // key; the permission codes pass only the key.
        return localized("error.audio_input_unavailable", "The microphone could not be opened.",
                         "Recording error: no usable audio input device");
    case Code::recordingFileUnwritable:
        return localized("error.recording_file_unwritable", "The recording file could not be created.",
                         "Recording error: the temporary audio file cannot be written");
    }
    // Reached only for a value outside the enumeration, which yields an empty description.
    return {};
}

} // namespace tindrel
