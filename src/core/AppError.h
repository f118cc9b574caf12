#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// What went wrong, whoever raised it: callers decide by kind (silence for a cancellation, the
// sign-in hint for a refused session, a retry offer for a lost connection) and show the
// description.
enum class ErrorKind {
    network,      // no answer: refused, dropped, no network
    timeout,      // no answer in time
    unauthorised, // nobody signed in, or the backend refused the session
    forbidden,    // refused for this account: plan, entitlement, quota, a subscription to end first
    notFound,
    server,       // the backend failed, or refused the request for another reason
    invalidReply, // an answer that could not be read
    cancelled,    // the user or the owner stopped it; never shown
    local,        // on this machine: a file, a device, the desktop, the configuration
};

// The base of every error of the application. Each keeps its own cases and payload; the
// description is the text its behaviour prescribes, shown as one line.
class AppError : public std::exception {
public:
    virtual ErrorKind errorKind() const = 0;
    virtual QString description() const = 0;
    // The description, as exceptions report it (computed once: what() must not allocate).
    const char *what() const noexcept override;

    // The kind an HTTP status stands for (0 or below: no HTTP answer).
    static ErrorKind kindOfStatus(qint64 status);

protected:
    AppError() = default;
    AppError(const AppError &) = default;
    AppError &operator=(const AppError &) = default;

private:
    mutable QByteArray m_what;
};

} // namespace tindrel
