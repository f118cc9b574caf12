// Starts the real executable: it must show its window and quit cleanly, and say clearly
// when there is no display instead of aborting.
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// Path of the built application, fixed at compile time from the binary directory macro, so the
// test runs the same executable the build produced.
QString executable() { return QStringLiteral(TINDREL_BINARY_DIR "/bin/tindrel"); }

// Copies the caller's environment and redirects home, config and data into the temporary
// directory, so a launch neither reads nor leaves settings or data in the real user's files.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    // Its own runtime directory: another test's Tindrel there would take this launch over.
    env.insert("XDG_RUNTIME_DIR", home.path());
    // Makes the app quit by itself after 700 ms, so a successful run ends on its own and the test
    // can wait for a normal exit.
    env.insert("TINDREL_QUIT_AFTER_MS", "700");
    return env;
}

} // namespace

class TestLaunch : public QObject {
    Q_OBJECT
private slots:
    // The build chooses the platform: an X server when TINDREL_LAUNCH_ON_X11 is defined, otherwise
    // Qt's offscreen platform, which needs no display.
    void startsShowsTheWindowAndQuits()
    {
        QTemporaryDir home;
        QProcessEnvironment env = isolatedEnvironment(home);
#ifdef TINDREL_LAUNCH_ON_X11
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X server (run through scripts/test)");
        env.insert("QT_QPA_PLATFORM", "xcb");
#else
        env.insert("QT_QPA_PLATFORM", "offscreen");
#endif
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(executable(), {});
        // A 30 s bound keeps a hung launch from stalling the suite. On a non-zero exit the app's
        // stderr becomes the failure message.
        QVERIFY2(app.waitForFinished(30000), "the app did not quit");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, app.readAllStandardError().constData());
    }

#ifndef TINDREL_LAUNCH_ON_X11
    void saysSoWithoutADisplay()
    {
        QTemporaryDir home;
        QProcessEnvironment env = isolatedEnvironment(home);
        // Without DISPLAY, WAYLAND_DISPLAY or a forced platform, Qt has no display to use. The app
        // must then exit normally with code 1 and a readable message instead of crashing.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(executable(), {});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(app.readAllStandardError().contains("needs a graphical display"));
    }
#endif
};

TINDREL_TEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
