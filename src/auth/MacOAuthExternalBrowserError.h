#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// Why the browser sign-in could not run or complete.
class MacOAuthExternalBrowserError : public AppError {
public:
    enum class Code { missingCallbackScheme, callbackRegistrationFailed, browserOpenFailed, attemptAlreadyInProgress };

    explicit MacOAuthExternalBrowserError(Code code);

    static MacOAuthExternalBrowserError missingCallbackScheme()
    {
        return MacOAuthExternalBrowserError(Code::missingCallbackScheme);
    }
    static MacOAuthExternalBrowserError callbackRegistrationFailed()
    {
        return MacOAuthExternalBrowserError(Code::callbackRegistrationFailed);
    }
    static MacOAuthExternalBrowserError browserOpenFailed()
    {
        return MacOAuthExternalBrowserError(Code::browserOpenFailed);
    }
    static MacOAuthExternalBrowserError attemptAlreadyInProgress()
    {
        return MacOAuthExternalBrowserError(Code::attemptAlreadyInProgress);
    }

    Code code() const { return m_code; }
    ErrorKind errorKind() const override;
    QString description() const override;

    friend bool operator==(const MacOAuthExternalBrowserError &a, const MacOAuthExternalBrowserError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

// The platform's refusal to make us the handler of a scheme, with where it came from (the
// tool or call) and its status, for the diagnostic log.
class SchemeClaimError : public std::exception {
public:
    SchemeClaimError(QString domain, long code) : m_domain(std::move(domain)), m_code(code), m_what(m_domain.toUtf8())
    {}
    const QString &domain() const { return m_domain; }
    long code() const { return m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    long m_code;
    QByteArray m_what;
};

} // namespace tindrel
