#pragma once

#include "core/AppError.h"

#include <QString>

#include <exception>

namespace tindrel {

// Any failure in the terms of the common error model: its kind and the one line a screen
// shows for it.
struct ErrorReport {
    ErrorKind kind = ErrorKind::local;
    QString description;

    bool isCancellation() const { return kind == ErrorKind::cancelled; }

    // The one conversion: our own errors give their kind and prescribed text; the backend
    // client's (auth, functions, realtime) are classified here; anything else keeps its
    // message. `fallback` stands in for a failure that carries no text at all.
    static ErrorReport of(const std::exception_ptr &failure, const QString &fallback = {});
};

} // namespace tindrel
