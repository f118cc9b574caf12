#pragma once

#include "core/AppError.h"

#include <QString>

#include <exception>

namespace tindrel {

// The error value of the history and statistics services: a domain ("HistoryService",
// "StatisticsService"), a code (an HTTP status or a fixed code of the service) and the
// user-facing description screens show verbatim.
class DomainError : public AppError {
public:
    DomainError(QString domain, qint64 code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description))
    {}

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    QString description() const override { return m_description; }
    // By the code: an HTTP status, or one of the service's own codes for a reply it could not
    // read (-1001) or a request it could not build (invalid URLs).
    ErrorKind errorKind() const override
    {
        if (m_code == -1001)
            return ErrorKind::invalidReply;
        if (m_code < -1 || (m_code >= 0 && m_code < 100))
            return ErrorKind::local;
        return kindOfStatus(m_code);
    }

    friend bool operator==(const DomainError &a, const DomainError &b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code && a.m_description == b.m_description;
    }

private:
    QString m_domain;
    qint64 m_code;
    QString m_description;
};

} // namespace tindrel
