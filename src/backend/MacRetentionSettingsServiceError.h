#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// The failures of RetentionSettingsService. It has no texts of its own: description() is the
// generic "could not be completed" text naming the error and its case number.
class MacRetentionSettingsServiceError : public AppError {
public:
    enum class Code { httpError, invalidURL, unauthorized };

    // `status` -1 with "Invalid response" when the answer was not HTTP.
    static MacRetentionSettingsServiceError httpError(int status, QString code);
    static MacRetentionSettingsServiceError invalidURL();
    static MacRetentionSettingsServiceError unauthorized();

    Code code() const { return m_code; }
    int status() const { return m_status; }
    const QString &errorCode() const { return m_errorCode; }
    ErrorKind errorKind() const override;
    QString description() const override;

    friend bool operator==(const MacRetentionSettingsServiceError &a, const MacRetentionSettingsServiceError &b)
    {
        return a.m_code == b.m_code && a.m_status == b.m_status && a.m_errorCode == b.m_errorCode;
    }

private:
    MacRetentionSettingsServiceError(Code code, int status, QString errorCode);

    Code m_code;
    int m_status = 0;
    QString m_errorCode;
};

} // namespace tindrel
