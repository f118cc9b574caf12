#pragma once

#include "capture/Hotkey.h"

#include <functional>

namespace tindrel {

// The system-wide shortcut facility.
class HotkeyRegistering {
public:
    virtual ~HotkeyRegistering() = default;

    // Grabs both keys and calls `pressed` with the key once per press. A key held by another
    // application is skipped silently.
    virtual void registerHotkeys(std::function<void(Hotkey)> pressed) = 0;
    // Releases what registerHotkeys() took; harmless when nothing is registered.
    virtual void unregisterHotkeys() = 0;
};

} // namespace tindrel
