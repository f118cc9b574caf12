/*
 * Turns Ctrl+Shift+R and Ctrl+Shift+S, grabbed on the root window of Qt's own xcb connection, into
 * start and stop hotkey calls. registerHotkeys drops any earlier registration, resolves keycodes
 * and the NumLock mask, grabs each key once per lock variant and installs the object as a native
 * event filter. nativeEventFilter then claims matching root-window presses and drops auto-repeat.
 * unregisterHotkeys, also run by the destructor, removes the filter, ungrabs exactly the recorded
 * modifier sets and forgets the callback.
 */
#include "capture/X11HotkeyRegistrar.h"

#include "capture/X11KeyboardMap.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tindrel {

namespace {

// Every grab is this pair plus one lock variant, and a press counts only when the relevant
// modifiers equal exactly this pair, so Ctrl+Shift+Alt+R is not taken.
constexpr std::uint16_t shortcutModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// Modifiers that decide which shortcut was typed; lock keys and mouse buttons do not.
constexpr std::uint16_t relevantModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

xcb_connection_t *applicationConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform offers the interface without a display.
    if (!x11 || !x11->display())
        return nullptr;
    return x11->connection();
}

} // namespace

X11HotkeyRegistrar::~X11HotkeyRegistrar() { unregisterHotkeys(); }

void X11HotkeyRegistrar::registerHotkeys(std::function<void(Hotkey)> pressed)
{
    unregisterHotkeys();
    m_connection = applicationConnection();
    if (!m_connection) {
        // Static across all instances, so the message appears once per process however often
        // registration is retried.
        static bool said = false;
        if (!said) {
            said = true;
            logLine(u"HotkeyManager", QStringLiteral("No X11 display: global hot keys are not available"));
        }
        return;
    }
    m_pressed = std::move(pressed);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    const X11KeyboardMap keyboard(m_connection);
    const std::uint16_t numLock = keyboard.modifierMask(XK_Num_Lock);
    // With a NumLock mask the list holds four entries (none, Lock, NumLock, both), so each key
    // gets four grabs; with no NumLock modifier mapped, only two.
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0) {
        variants.push_back(numLock);
        variants.push_back(static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock));
    }
    const std::pair<Hotkey, std::uint32_t> shortcuts[] = {{Hotkey::start, XK_r}, {Hotkey::stop, XK_s}};

    for (size_t i = 0; i < m_keys.size(); ++i) {
        Key &key = m_keys[i];
        key = Key{};
        key.hotkey = shortcuts[i].first;
        key.keycode = keyboard.keycode(shortcuts[i].second);
        // A keysym missing from the keyboard map leaves keycode 0, which nativeEventFilter skips,
        // so that shortcut is simply unavailable.
        if (key.keycode == 0)
            continue;
        bool refused = false;
        for (std::uint16_t variant : variants) {
            const auto modifiers = static_cast<std::uint16_t>(shortcutModifiers | variant);
            // xcb_request_check waits for the server's answer, so a refusal is seen and freed here
            // instead of arriving later as an asynchronous error.
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, key.keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                std::free(error);
                refused = true;
            } else {
                // Only accepted grabs are recorded, so unregisterHotkeys releases just what this
                // object holds.
                key.grabbedModifiers.push_back(modifiers);
            }
        }
        if (refused) {
            logLine(u"HotkeyManager", QStringLiteral("Ctrl+Shift+%1 is held by another application")
                                          .arg(key.hotkey == Hotkey::start ? QChar(u'R') : QChar(u'S')));
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filterInstalled = true;
}

void X11HotkeyRegistrar::unregisterHotkeys()
{
    if (m_filterInstalled) {
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        m_filterInstalled = false;
    }
    if (m_connection) {
        for (Key &key : m_keys) {
            for (std::uint16_t modifiers : key.grabbedModifiers)
                xcb_ungrab_key(m_connection, key.keycode, m_root, modifiers);
            key = Key{};
        }
        xcb_flush(m_connection);
    }
    m_connection = nullptr;
    m_pressed = nullptr;
}

bool X11HotkeyRegistrar::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_pressed)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit of response_type marks events delivered through SendEvent; masking it lets those
    // key events match too.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    auto *keyEvent = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Only our grabs report the root window as the event window; keys typed into the
    // application's own windows pass through untouched.
    if (keyEvent->event != m_root)
        return false;
    for (Key &key : m_keys) {
        if (key.keycode == 0 || keyEvent->detail != key.keycode || key.grabbedModifiers.empty())
            continue;
        if (type == XCB_KEY_RELEASE) {
            key.held = false;
            key.lastReleaseTime = keyEvent->time;
            // Returning false leaves the release to Qt; only its timestamp is kept, for the repeat
            // test below.
            return false;
        }
        if ((keyEvent->state & relevantModifiers) != shortcutModifiers)
            return false;
        // Auto-repeat arrives as more presses (detectable repeat) or as release/press pairs
        // with one timestamp; either way only the first press of a hold counts.
        const bool repeat = key.held || (key.lastReleaseTime != 0 && keyEvent->time == key.lastReleaseTime);
        // Example: holding R gives a press at 100, then a release at 130 and a press at 130. The
        // first press calls the handler; the press at 130 equals lastReleaseTime and is swallowed
        // without a call.
        key.held = true;
        if (!repeat) {
            // The handler may unregister (and so clear m_pressed): call a copy.
            auto pressed = m_pressed;
            pressed(key.hotkey);
        }
        return true;
    }
    return false;
}

} // namespace tindrel
