#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/LightPalette.h"
#include "app/SingleInstance.h"
#include "capture/ConsentMicrophonePermissionAuthorizer.h"
#include "capture/MediaModule.h"
#include "core/BundleInfo.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/SettingsPreferences.h"
#include "ui/FirstFrameReporter.h"
#include "ui/MainWindow.h"
#include "ui/MicrophoneConsentDialog.h"
#include "ui/RootBindings.h"
#include "ui/components/AppStyle.h"
#include "ui/components/FontConfigWarmUp.h"
#include "ui/components/Typography.h"

#include <QMessageBox>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// A Qt GUI application aborts without a display; say why instead.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal") || platform.startsWith("vnc"))
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The URLs the desktop opened in the application (`tindrel <url>`, the OAuth callback).
QList<QUrl> urlArguments(int argc, char *argv[])
{
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith('-') || !argument.contains("://"))
            continue;
        if (argument.size() > tindrel::SingleInstance::maxURLLength) {
            tindrel::logLine(u"SorvelMacApp", QStringLiteral("Ignored an over-long URL argument"));
            continue;
        }
        if (const QUrl url = QUrl::fromEncoded(argument, QUrl::StrictMode); url.isValid())
            urls << url;
    }
    return urls;
}

void bringToFront(QWidget &window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char *argv[])
{
    // Another Tindrel of this user takes our URLs (or shows its window) and we are done;
    // this needs no display, so the desktop's URL handler works before any window exists.
    const QList<QUrl> urls = urlArguments(argc, argv);
    tindrel::SingleInstance instance;
    if (instance.claim(urls) == tindrel::SingleInstance::Role::forwarded)
        return EXIT_SUCCESS;

    if (!hasDisplay()) {
        std::fputs("Tindrel needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                   "Start it from a desktop session, or set QT_QPA_PLATFORM=offscreen to run without a window.\n",
                   stderr);
        return EXIT_FAILURE;
    }

    tindrel::FontConfigWarmUp fontConfig;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tindrel"));
    QApplication::setOrganizationName(QStringLiteral("Tindrel"));
    QApplication::setApplicationVersion(QStringLiteral(TINDREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.tindrel.Tindrel"));
    // Light whatever the desktop theme: one style and fixed colours.
    // QApplication owns the style from here on, which the analyser cannot see.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
    QApplication::setStyle(new tindrel::AppStyle);
    QApplication::setPalette(tindrel::lightPalette());
    // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

    tindrel::SettingsPreferences preferences;
    // The interface language is fixed for the process at launch; a change applies at the next one.
    tindrel::Localizer::setLanguage(tindrel::Localizer::launchLanguage(preferences));

    tindrel::Typography::applyApplicationFont(tindrel::Localizer::language());

    tindrel::AppState state(preferences, tindrel::BundleInfo::main(), QApplication::arguments());
    tindrel::AppLifecycle lifecycle(state, QApplication::arguments());
    fontConfig.wait();
    lifecycle.setHotkeyActions({&state.hotkeys(), [&state] { state.startRecording(); },
                                [&state] { state.stopRecording(); }, [&state] { return state.isRecording(); }});
    tindrel::MainWindow window(state, tindrel::appRootDependencies(state, lifecycle));
    // The first capture asks once whether Tindrel may use the microphone.
    state.microphoneConsent().setPrompt(std::make_shared<tindrel::MicrophoneConsentDialog>(&window));

    instance.listen();
    QObject::connect(&instance, &tindrel::SingleInstance::activationRequested, &window,
                     [&window] { bringToFront(window); });
    QObject::connect(&instance, &tindrel::SingleInstance::urlReceived, &window,
                     &tindrel::MainWindow::handleIncomingUrl);

    window.show();
    // The window's first appearance: restore the session, follow its events, hot keys. After
    // the first frame: the key ring, TLS set-up and key grabs would otherwise delay it.
    tindrel::afterFirstFrame(window, [&lifecycle, urls] {
        // Audio libraries load on a worker meanwhile, so the first capture need not wait.
        tindrel::MediaModule::preload();
        lifecycle.firstAppearance();
        for (const QUrl &url : urls)
            lifecycle.openURL(url);
    });
    // For the start-up benchmark: say when the window's first frame has been painted. Watched
    // last so that it hears of the frame first, before the work that waits for that frame.
    if (qEnvironmentVariableIsSet("TINDREL_REPORT_FIRST_FRAME"))
        tindrel::reportFirstFrame(window);

    // For smoke tests: quit on our own after the given number of milliseconds.
    if (const int quitAfter = qEnvironmentVariableIntValue("TINDREL_QUIT_AFTER_MS"); quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);

    const int status = QApplication::exec();
    // Let the session listener see its stream end rather than leave it suspended.
    lifecycle.shutdown();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return status;
}
