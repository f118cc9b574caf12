#pragma once

#include <QString>

#include <exception>

namespace tindrel {

// A reply that arrived but is not the record the caller expected (not JSON, a member missing
// or of the wrong type). `record` names what was expected, for logs.
class DecodingError : public std::exception {
public:
    explicit DecodingError(QString record);

    const QString &record() const { return m_record; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_record;
    QByteArray m_what;
};

} // namespace tindrel
