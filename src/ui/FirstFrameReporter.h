#pragma once

#include <functional>

class QWidget;

namespace tindrel {

// Prints "first-frame <processor ms>" to standard output once the window's first paint has run
// (for the start-up benchmark, which reads it from outside).
void reportFirstFrame(QWidget &window);

// Runs `action` once, right after the window's first frame has been painted, or after
// `fallbackMs` if no frame comes (a window that is never exposed). Work that need not be on
// the first frame waits for it, so the window appears sooner.
void afterFirstFrame(QWidget &window, std::function<void()> action, int fallbackMs = 2000);

} // namespace tindrel
