/*
 * Declares the error thrown when account deletion fails. It carries only a code, has one named
 * factory for each of the four codes, and defines equality on the code alone.
 */
#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// Why an account deletion did not happen; description() is the localised text the settings
// workspace shows.
class AccountServiceError : public AppError {
public:
    enum class Code { invalidURL, unauthorized, cancellationRequired, unavailable };

    explicit AccountServiceError(Code code);

    static AccountServiceError invalidURL() { return AccountServiceError(Code::invalidURL); }
    static AccountServiceError unauthorized() { return AccountServiceError(Code::unauthorized); }
    static AccountServiceError cancellationRequired() { return AccountServiceError(Code::cancellationRequired); }
    static AccountServiceError unavailable() { return AccountServiceError(Code::unavailable); }

    Code code() const { return m_code; }
    ErrorKind errorKind() const override;
    QString description() const override;

    // Two errors with the same code compare equal, so unavailable() ==
    // AccountServiceError(Code::unavailable) holds.
    friend bool operator==(const AccountServiceError &a, const AccountServiceError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace tindrel
