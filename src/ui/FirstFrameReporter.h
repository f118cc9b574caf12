#pragma once

class QWidget;

namespace tindrel {

// Prints "first-frame" to standard output once the window's first paint has run (for the
// start-up benchmark, which reads it from outside).
void reportFirstFrame(QWidget &window);

} // namespace tindrel
