#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tindrel {

// What the signed-in window may do with a capture; the root view binds these to the
// application state and its services, tests to recorders of their own.
struct CaptureActions {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void(const QString &text)> copy;
    std::function<void(const QString &text)> paste;
    std::function<void(const QUrl &fileUrl, double duration)> transcribe;
    std::function<void()> retry;
    // The input level in decibels, none while no capture runs.
    std::function<std::optional<float>()> meterProvider;
};

} // namespace tindrel
