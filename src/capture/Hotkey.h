#pragma once

namespace tindrel {

// The two global shortcuts.
enum class Hotkey {
    start = 1, // Ctrl+Shift+R: starts a capture, or toggles it when HotkeyManager::onToggle is set
    stop = 2,  // Ctrl+Shift+S: stops it
};

} // namespace tindrel
