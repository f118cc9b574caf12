// "Restart Now" after a language change, in child processes of this test: the first child
// runs the settings workspace over preferences on disk, picks Japanese and presses
// "Restart Now", and must end by itself with status 0; the second child starts as the app
// does over the same preferences and must come up in Japanese.
#include "app/AppLanguage.h"
#include "app/AppState.h"
#include "auth/AuthService.h"
#include "backend/AccountService.h"
#include "backend/RetentionSettingsService.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/SettingsPreferences.h"
#include "supabase/SupabaseClient.h"
#include "ui/SettingsScreen.h"
#include "ui/components/SorvelMacButton.h"

#include "../supabase/MemorySessionStorage.h"
#include "support/MemoryKeychainStore.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace tindrel;

namespace {

// Discards all log output, so the child's stdout holds only the lines the parent searches for.
void dropLog(const QString &) {}

// The settings workspace as the app runs it (signed out; the backend is out of reach), the
// language picked, then "Restart Now". Returns the event loop's status.
int restartChild(const QString &preferencesFile)
{
    // Preferences live in a file so the language picked here is still there for the second child.
    SettingsPreferences preferences(preferencesFile);
    Localizer::setLanguage(Localizer::launchLanguage(preferences));
    // The parent looks for "launched in en" to confirm the first launch followed its environment.
    std::printf("launched in %s\n", qPrintable(Localizer::language()));
    AppState state(preferences, QJsonObject{}, QStringList{});

    supabase::SupabaseClientOptions options;
    options.auth.storage = std::make_shared<MemorySessionStorage>();
    options.auth.autoRefreshToken = false;
    // Port 9 on localhost has no backend, and token refresh is off, so the settings screen runs
    // signed out without network work.
    supabase::SupabaseClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), "anon-key", options);
    const QJsonObject bundle{{"SupabaseURL", "http://127.0.0.1:9"}, {"SupabaseAnonKey", "anon-key"}};
    auto keychain = std::make_shared<test::MemoryKeychainStore>();
    AuthService auth(client.auth(), KeychainItem::Primitives{keychain, keychain}, bundle);
    // Two-second timeouts keep the unreachable backend's failures short.
    RetentionSettingsService retention(&auth, bundle, std::chrono::seconds(2));
    AccountService account(&auth, bundle, std::chrono::seconds(2));
    SettingsViewModel::Dependencies dependencies;
    dependencies.account = &account;
    dependencies.retention = &retention;
    // exitProcess left unset: the app's own "Restart Now".
    SettingsScreen screen(state, std::move(dependencies));
    screen.resize(940, 780);
    screen.show();

    // A zero-delay timer runs once the event loop is going, so the screen is shown and can react
    // to the pick.
    QTimer::singleShot(0, &screen, [&screen] {
        auto *picker = screen.findChild<QComboBox *>(QStringLiteral("languagePicker"));
        const int japanese = picker ? picker->findData(int(AppLanguage::japanese)) : -1;
        if (japanese < 0) {
            std::printf("no language picker\n");
            // Exit codes 3 and 4 tell which step failed; either makes the parent's status check
            // fail with the printed reason.
            QCoreApplication::exit(3);
            return;
        }
        picker->setCurrentIndex(japanese);
        // setCurrentIndex does not emit activated, so it is emitted by hand as a user's choice
        // would.
        emit picker->activated(japanese);
        // A second turn of the loop lets the restart prompt appear before it is looked for.
        QTimer::singleShot(0, &screen, [&screen] {
            // Searched from the top-level window rather than the screen itself.
            auto *restart = screen.window()->findChild<SorvelMacButton *>(QStringLiteral("restartNowButton"));
            if (!restart || !restart->isVisible()) {
                std::printf("no restart prompt\n");
                QCoreApplication::exit(4);
                return;
            }
            std::printf("restart prompt shown\n");
            // Flushed before the click so the line reaches the parent even if the click ends the
            // process at once.
            std::fflush(stdout);
            restart->click();
        });
    });
    // The parent expects status 0, meaning the loop ended through "Restart Now" and not through
    // exit code 3 or 4.
    return QApplication::exec();
}

// Starts as the app does and says which language the interface is in.
int launchChild(const QString &preferencesFile)
{
    SettingsPreferences preferences(preferencesFile);
    Localizer::setLanguage(Localizer::launchLanguage(preferences));
    AppState state(preferences, QJsonObject{}, QStringList{});
    // Three lines: the active language, the translated settings tab title, and the stored language
    // choice.
    std::printf("language=%s\nsettings=%s\nchoice=%s\n", qPrintable(Localizer::language()),
                qPrintable(localized("tab.settings")), qPrintable(rawValue(state.appLanguage())));
    return 0;
}

} // namespace

class TestRestartNow : public QObject {
    Q_OBJECT

    QString run(const QString &mode, const QString &preferencesFile, int *exitCode)
    {
        // Runs this same executable with a child mode. The offscreen platform avoids a display,
        // and with LANGUAGE and LC_ALL removed only LANG=en_US.UTF-8 decides the first language.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "en_US.UTF-8");
        env.remove("LANGUAGE");
        env.remove("LC_ALL");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {mode, preferencesFile});
        // A child still running after 30 s is killed and reported as -1, meaning "Restart Now" did
        // not end it. A crash gives -2, kept apart from any real exit code.
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
            *exitCode = -1;
            return QStringLiteral("did not end by itself");
        }
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
        return QString::fromUtf8(child.readAllStandardOutput());
    }

private slots:
    void restartNowEndsTheProcessAndTheNextLaunchIsJapanese()
    {
        QTemporaryDir home;
        // A new temporary directory, so the first child starts with no saved preferences.
        const QString preferencesFile = home.filePath(QStringLiteral("Tindrel.ini"));
        int status = 0;
        const QString first = run(QStringLiteral("--restart-child"), preferencesFile, &status);
        // On failure the child's whole output is printed as the message.
        QVERIFY2(status == 0, qPrintable(first));
        QVERIFY2(first.contains(u"launched in en"), qPrintable(first));
        QVERIFY2(first.contains(u"restart prompt shown"), qPrintable(first));

        const QString next = run(QStringLiteral("--launch-child"), preferencesFile, &status);
        QCOMPARE(status, 0);
        QVERIFY2(next.contains(u"language=ja\n"), qPrintable(next));
        QVERIFY2(next.contains(u"choice=ja\n"), qPrintable(next));
        // The expected title is taken from the localizer's Japanese entry rather than written out.
        QVERIFY2(next.contains(QStringLiteral("settings=%1\n")
                                   .arg(Localizer::entry(QStringLiteral("ja"), QStringLiteral("tab.settings")))),
                 qPrintable(next));
    }
};

int main(int argc, char *argv[])
{
    tindrel::test::prepareTestHost();
    QApplication app(argc, argv);
    // Exactly two arguments with a known mode mean this process is a child; anything else runs the
    // test itself.
    if (argc == 3 && (qstrcmp(argv[1], "--restart-child") == 0 || qstrcmp(argv[1], "--launch-child") == 0)) {
        setLogSink(dropLog);
        const QString file = QString::fromLocal8Bit(argv[2]);
        return qstrcmp(argv[1], "--restart-child") == 0 ? restartChild(file) : launchChild(file);
    }
    TestRestartNow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restartnow.moc"
