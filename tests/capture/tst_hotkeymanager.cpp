// What each shortcut does, registration bookkeeping, and the X11 layer on a session without
// an X server (the offscreen platform).
#include "capture/HotkeyManager.h"
#include "capture/X11HotkeyRegistrar.h"
#include "core/Log.h"
#include "support/TestSupport.h"

using namespace tindrel;

namespace {

// Outlives the registrar that writes into it. registrations counts every register call, active
// counts registrations not yet undone, and pressed holds the callback the manager passed in.
struct RegistrarLog {
    int registrations = 0;
    int active = 0;
    std::function<void(Hotkey)> pressed;
};

class FakeRegistrar final : public HotkeyRegistering {
public:
    // Keeps a reference, so the RegistrarLog must outlive the manager that owns this registrar.
    explicit FakeRegistrar(RegistrarLog &log) : m_log(log) {}
    void registerHotkeys(std::function<void(Hotkey)> pressed) override
    {
        ++m_log.registrations;
        ++m_log.active;
        m_log.pressed = std::move(pressed);
    }
    void unregisterHotkeys() override
    {
        // Clearing pressed lets a test check that no callback stays reachable after unregistering.
        --m_log.active;
        m_log.pressed = nullptr;
    }

private:
    RegistrarLog &m_log;
};

// Filled by the sink that withoutX11RegistrationLogsOnce installs, and cleared before that use.
QStringList capturedLines;

} // namespace

class TestHotkeyManager : public QObject {
    Q_OBJECT
private slots:
    void keysCallTheirHandlers_data()
    {
        QTest::addColumn<bool>("withStart");
        QTest::addColumn<bool>("withStop");
        QTest::addColumn<bool>("withToggle");
        QTest::addColumn<Hotkey>("key");
        QTest::addColumn<QString>("expected");
        // With a toggle handler set, the start key calls toggle alone; the next row shows that
        // without one it falls back to start.
        QTest::newRow("R with toggle calls only toggle") << true << true << true << Hotkey::start << "toggle";
        QTest::newRow("R without toggle calls start") << true << true << false << Hotkey::start << "start";
        QTest::newRow("S calls stop") << true << true << true << Hotkey::stop << "stop";
        // With no handler set, a press calls nothing and does not throw, so expected is the empty
        // join.
        QTest::newRow("unset handler does nothing") << false << false << false << Hotkey::start << "";
        // A value outside the enumeration is the point of this row.
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
        QTest::newRow("unknown key does nothing") << true << true << true << static_cast<Hotkey>(3) << "";
    }

    void keysCallTheirHandlers()
    {
        QFETCH(bool, withStart);
        QFETCH(bool, withStop);
        QFETCH(bool, withToggle);
        QFETCH(Hotkey, key);
        QFETCH(QString, expected);
        RegistrarLog log;
        // The manager owns the registrar, which writes into log; log is declared first, so it
        // outlives both.
        HotkeyManager manager(std::make_unique<FakeRegistrar>(log));
        QStringList calls;
        if (withStart)
            manager.onStart = [&] { calls << QStringLiteral("start"); };
        if (withStop)
            manager.onStop = [&] { calls << QStringLiteral("stop"); };
        if (withToggle)
            manager.onToggle = [&] { calls << QStringLiteral("toggle"); };
        manager.registerHotkeys();
        // Calls the callback that the manager handed to registerHotkeys, as a real key press
        // would.
        log.pressed(key);
        QCOMPARE(calls.join(u','), expected);
    }

    void registrationIsIdempotentAndUndone()
    {
        RegistrarLog log;
        {
            HotkeyManager manager(std::make_unique<FakeRegistrar>(log));
            manager.unregisterHotkeys(); // nothing registered: nothing to undo
            QCOMPARE(log.active, 0);
            manager.registerHotkeys();
            manager.registerHotkeys();
            // The second call reaches the registrar again, so registrations is 2, yet active stays
            // 1: the earlier registration was undone first.
            QCOMPARE(log.registrations, 2);
            QCOMPARE(log.active, 1);
            QVERIFY(manager.isRegistered());
            manager.unregisterHotkeys();
            QCOMPARE(log.active, 0);
            QVERIFY(!log.pressed);
            // Left registered on purpose, so the check after the block sees the undo done by the
            // destructor.
            manager.registerHotkeys();
        }
        // Teardown unregisters.
        QCOMPARE(log.active, 0);
    }

    // No X server: registering does nothing, says so once, and never crashes.
    void withoutX11RegistrationLogsOnce()
    {
        capturedLines.clear();
        setLogSink([](const QString &line) { capturedLines << line; });
        {
            HotkeyManager first;
            // Must never run, because without a display no key can be registered.
            first.onToggle = [] { QFAIL("fired without X11"); };
            first.registerHotkeys();
            first.registerHotkeys();
            HotkeyManager second;
            // A second manager adds no line either, so the message appears once in total and not
            // once per manager or per call.
            second.registerHotkeys();
        }
        setLogSink(nullptr);
        QCOMPARE(capturedLines,
                 QStringList{QStringLiteral("[HotkeyManager] No X11 display: global hot keys are not available")});
    }
};

TINDREL_TEST_MAIN(TestHotkeyManager)
#include "tst_hotkeymanager.moc"
