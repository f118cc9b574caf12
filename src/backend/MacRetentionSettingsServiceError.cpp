/*
 * Builds the retention-settings service errors through named factories and maps each case to an
 * error kind. Every case shows the same generic user text, differing only by its case number.
 */
#include "backend/MacRetentionSettingsServiceError.h"

#include "core/Localizer.h"

namespace tindrel {

MacRetentionSettingsServiceError::MacRetentionSettingsServiceError(Code code, int status, QString errorCode)
    : m_code(code), m_status(status), m_errorCode(std::move(errorCode))
{}

MacRetentionSettingsServiceError MacRetentionSettingsServiceError::httpError(int status, QString code)
{
    return {Code::httpError, status, std::move(code)};
}

MacRetentionSettingsServiceError MacRetentionSettingsServiceError::invalidURL() { return {Code::invalidURL, 0, {}}; }

MacRetentionSettingsServiceError MacRetentionSettingsServiceError::unauthorized()
{
    return {Code::unauthorized, 0, {}};
}

ErrorKind MacRetentionSettingsServiceError::errorKind() const
{
    switch (m_code) {
    case Code::invalidURL:
        return ErrorKind::local;
    case Code::unauthorized:
        return ErrorKind::unauthorised;
    case Code::httpError:
        break;
    }
    // Only httpError reaches here. The status -1 written for a non-HTTP answer lands in
    // invalidReply, and a real status goes through kindOfStatus.
    return m_status <= 0 ? ErrorKind::invalidReply : kindOfStatus(m_status);
}

QString MacRetentionSettingsServiceError::description() const
{
    // The case number is the enum position (httpError 0, invalidURL 1, unauthorized 2), so an
    // unauthorized failure shows case 2.
    return localizedFormat(QStringLiteral("error.operation_not_completed"),
                           QStringLiteral("The operation couldn’t be completed. (%@ error %d.)"),
                           QStringLiteral("Generic error text: error type and case number"),
                           {QStringLiteral("MacRetentionSettingsServiceError"), static_cast<int>(m_code)});
}

} // namespace tindrel
