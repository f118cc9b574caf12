#pragma once

#include "core/AppError.h"

#include <QString>

#include <exception>

namespace tindrel {

// A reply that arrived but is not the record the caller expected (not JSON, a member missing
// or of the wrong type). `record` names what was expected, for logs.
class DecodingError : public AppError {
public:
    explicit DecodingError(QString record);

    const QString &record() const { return m_record; }
    ErrorKind errorKind() const override;
    QString description() const override;

private:
    QString m_record;
};

} // namespace tindrel
