#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// The recording could not be read (missing, unreadable, not a local file).
class FileReadError : public AppError {
public:
    FileReadError(QString fileName, QString reason);

    const QString &fileName() const { return m_fileName; }
    // The operating system's reason, for the log.
    const QString &reason() const { return m_reason; }

    ErrorKind errorKind() const override;
    QString description() const override;

private:
    QString m_fileName;
    QString m_reason;
};

} // namespace tindrel
