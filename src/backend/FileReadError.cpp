/*
 * Reports an unreadable recording as a local error whose localised text names only the file, while
 * the operating system's reason stays out of that text.
 */
#include "backend/FileReadError.h"

#include "core/Localizer.h"

namespace tindrel {

FileReadError::FileReadError(QString fileName, QString reason)
    : m_fileName(std::move(fileName)), m_reason(std::move(reason))
{}

ErrorKind FileReadError::errorKind() const { return ErrorKind::local; }

QString FileReadError::description() const
{
    return localizedFormat("error.file.read_failed", "The file “%@” couldn’t be read.", "Recording file unreadable",
                           {m_fileName});
}

} // namespace tindrel
