/*
 * Owns a registrar, the X11 one when none is given, and routes its key presses to the handler
 * fields. The registered flag makes re-registering, and destroying the manager, release the grab
 * only when one is held.
 */
#include "capture/HotkeyManager.h"

#include "capture/X11HotkeyRegistrar.h"

namespace tindrel {

HotkeyManager::HotkeyManager(std::unique_ptr<HotkeyRegistering> registrar)
    : m_registrar(registrar ? std::move(registrar) : std::make_unique<X11HotkeyRegistrar>())
{}

HotkeyManager::~HotkeyManager() { unregisterHotkeys(); }

void HotkeyManager::registerHotkeys()
{
    unregisterHotkeys();
    // The callback captures this, which is why the destructor releases the grab.
    m_registrar->registerHotkeys([this](Hotkey key) { handleHotkey(key); });
    m_registered = true;
}

void HotkeyManager::unregisterHotkeys()
{
    if (!m_registered)
        return;
    m_registrar->unregisterHotkeys();
    m_registered = false;
}

void HotkeyManager::handleHotkey(Hotkey key) const
{
    switch (key) {
    case Hotkey::stop:
        if (onStop)
            onStop();
        return;
    case Hotkey::start:
        if (onToggle)
            onToggle();
        else if (onStart)
            onStart();
        return;
    }
    // Anything else (a value cast from elsewhere) does nothing.
}

} // namespace tindrel
