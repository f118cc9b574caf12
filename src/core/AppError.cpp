/*
 * Builds the exception text lazily from the description and maps HTTP statuses to error kinds.
 */
#include "core/AppError.h"

namespace tindrel {

const char *AppError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

ErrorKind AppError::kindOfStatus(qint64 status)
{
    // Zero or below means no HTTP answer; any unlisted status, 2xx included, counts as server.
    if (status <= 0)
        return ErrorKind::network;
    switch (status) {
    case 401:
        return ErrorKind::unauthorised;
    case 402:
    case 403:
    case 429:
        return ErrorKind::forbidden;
    case 404:
        return ErrorKind::notFound;
    default:
        return ErrorKind::server;
    }
}

} // namespace tindrel
