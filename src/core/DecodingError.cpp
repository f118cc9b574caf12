/*
 * Reports every unreadable reply as invalidReply with one fixed localised description; the stored
 * record name does not enter that text.
 */
#include "core/DecodingError.h"

#include "core/Localizer.h"

namespace tindrel {

DecodingError::DecodingError(QString record) : m_record(std::move(record)) {}

ErrorKind DecodingError::errorKind() const { return ErrorKind::invalidReply; }

QString DecodingError::description() const
{
    return localized("error.decoding.invalid_reply", "The server's reply could not be read.",
                     "A reply from the backend was not in the expected form");
}

} // namespace tindrel
