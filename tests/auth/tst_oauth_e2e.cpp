// Google sign-in end to end through the real desktop plumbing. The default browser is a
// small script registered as the desktop's http handler: it follows the authorisation URL
// of the local backend (which approves at once) and opens the redirect with xdg-open. The
// desktop starts the real tindrel binary for our scheme; it hands the URL over the
// single-instance socket to this process, which owns the socket and the flow (as the
// running app does) and exchanges the code. The session ends up in the Secret Service
// (checked with secret-tool), and a relaunch of the app restores it without signing in.
//
// TINDREL_AUTH_ROUNDS=5 repeats the sign-in and the relaunch and prints the medians.
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include "app/SingleInstance.h"
#include "auth/AuthService.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "auth/SupabaseOAuthSessionLauncher.h"
#include "auth/XdgOAuthDesktopIntegration.h"
#include "core/BuildConfig.h"
#include "core/Localizer.h"
#include "supabase/SupabaseClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

using namespace tindrel;
using tindrel::test::run;

namespace {

// The account the backend auto-approves; both the returned session and the record read back with
// secret-tool must carry this address.
const QString googleEmail = QStringLiteral("grace@example.com");
const QString entryId = QStringLiteral("app.tindrel.E2E.desktop");

// The path is a compile-time string: TINDREL_BINARY_DIR is pasted onto "/bin/tindrel". The desktop
// integration is pointed at this file, and the relaunch step starts it directly.
QString tindrelBinary() { return QStringLiteral(TINDREL_BINARY_DIR "/bin/tindrel"); }

// Waits at most 30 s and fills output only when asked. An abnormal exit gives -1, so a crashed
// tool never compares equal to the 0 the callers expect.
int runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Takes the list by value, so sorting leaves the caller's samples alone. For an even count it
// picks the upper middle: {40,10,30,20} sorts to {10,20,30,40}, and index 4/2 = 2 gives 30. An
// empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

// Holds what every round shares: the backend process, a temporary root that holds the private XDG
// directories and the bundle file, and the bundle JSON itself.
class TestOAuthEndToEnd : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Stays false when the backend does not start; initTestCase then returns before building the
    // private desktop.
    bool m_serverUp = false;
    QTemporaryDir m_root;
    // The same object is also written to bundle.json for the programs this test starts.
    QJsonObject m_bundle;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

private slots:
    // The backend starts first, because the bundle needs its base URL and anon key. The private
    // desktop is then built from directories under m_root.
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test desktop (run through scripts/test)");
        for (const char *tool : {"xdg-open", "xdg-mime", "curl", "secret-tool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        // The backend keeps its data in memory, exposes test controls (used later to clear and
        // list requests), and approves Google sign-in for googleEmail without a prompt.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--auto-approve-google"), googleEmail});
        if (!m_serverUp)
            return;

        // A private desktop for this test and every program it starts.
        for (const char *dir : {"data/applications", "config", "system/applications", "runtime", "bin"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
        // Mode 0700, as the XDG base directory rules require for a runtime directory. The
        // single-instance socket is created there.
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set in this process, so xdg-mime, xdg-open and the relaunched app all inherit the
        // private desktop. XDG_DATA_DIRS still ends in /usr/share, so system-wide entries remain
        // visible.
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_DIRS", (path("system") + ":/usr/share").toUtf8());
        qputenv("XDG_RUNTIME_DIR", path("runtime").toUtf8());
        // With BROWSER unset, the http handler is the xdg-mime default registered at the end of
        // this method.
        qunsetenv("BROWSER");
        qputenv("QT_QPA_PLATFORM", "offscreen");

        // The one scheme appears in both the redirect URI and the bundle's URL schemes, so the
        // flow accepts the callback it waits for.
        const QString scheme = QString::fromLatin1(build::urlScheme);
        m_bundle =
            QJsonObject{{"CFBundleIdentifier", "app.tindrel.desktop"},
                        {"SupabaseURL", m_backend.baseUrl()},
                        {"SupabaseAnonKey", QString::fromLatin1(m_backend.anonKey())},
                        {"SupabaseRedirectURI", scheme + "://auth-callback"},
                        {"CFBundleURLTypes", QJsonArray{QJsonObject{{"CFBundleURLSchemes", QJsonArray{scheme}}}}},
                        {"TindrelDesktopEntry", entryId}};
        QFile bundle(path("bundle.json"));
        QVERIFY(bundle.open(QIODevice::WriteOnly));
        bundle.write(QJsonDocument(m_bundle).toJson());
        bundle.close();
        // Exported, so every process started from here inherits the path to the bundle file.
        qputenv("TINDREL_BUNDLE_INFO", path("bundle.json").toUtf8());

        // The test browser, registered the way a user's browser is.
        QFile script(path("bin/testbrowser"));
        // QString::arg replaces only the lowest-numbered %N marker. "%s%N" in the date command
        // contains no digit, so only %1 becomes the timestamp file's path. curl does not follow
        // redirects here. Its headers go to stdout, and sed picks out the Location value. The
        // script then records the time in nanoseconds and replaces itself with xdg-open on that
        // URL.
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\n"
                           // The raw Location header: curl's own redirect_url adds a "/" path.
                           "location=$(curl -s -D - -o /dev/null \"$1\" | sed -n 's/^[Ll]ocation: //p' | tr -d '\\r')\n"
                           "date +%s%N > \"%1\"\n"
                           "exec xdg-open \"$location\"\n")
                .arg(path("redirected"))
                .toUtf8());
        script.close();
        // The desktop entry's Exec line runs the script directly, so it needs the execute bit.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // %u passes the single URL being opened as the script's $1.
        QFile entry(path("data/applications/testbrowser.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + path("bin/testbrowser")
                     + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                        .toUtf8());
        entry.close();
        // Makes the test browser the default for both http and https inside the private
        // configuration. Exit code 0 is required before any round runs.
        QCOMPARE(
            runTool("xdg-mime", {"default", "testbrowser.desktop", "x-scheme-handler/http", "x-scheme-handler/https"}),
            0);
    }

    // Each round builds a fresh instance, client, auth service and flow. It signs in through the
    // desktop, checks the stored secret, then gives up the instance and relaunches the real
    // binary. The timings are collected for the medians.
    void signInThroughTheBrowserThenRelaunchRestores()
    {
        REQUIRE_SERVER();
        // An unset or non-numeric variable reads as 0, and 0 or negative values run one round.
        const int rounds = std::max(1, qEnvironmentVariableIntValue("TINDREL_AUTH_ROUNDS"));
        QList<double> redirectToSignedIn;
        QList<double> relaunchToRestored;
        for (int round = 0; round < rounds; ++round) {
            // This process plays the running app: it owns the instance socket and the flow.
            auto instance = std::make_unique<SingleInstance>(path("runtime"));
            QCOMPARE(instance->claim({}), SingleInstance::Role::primary);
            QVERIFY(instance->listen());

            supabase::SupabaseClientOptions options;
            options.auth.storage = std::make_shared<MemorySessionStorage>();
            options.auth.autoRefreshToken = false;
            supabase::SupabaseClient client(m_backend.baseUrl(), m_backend.anonKey(), options);
            // Uses the system keychain primitives; that is where secret-tool finds the session
            // later in the round.
            AuthService auth(client.auth(), KeychainItem::systemPrimitives(), m_bundle);
            XdgOAuthDesktopIntegration::Options desktop = XdgOAuthDesktopIntegration::forThisProcess(m_bundle);
            desktop.executable = tindrelBinary(); // the program the desktop starts for our scheme
            // URLs that match no waiting attempt go to the client's session-callback handling.
            MacOAuthExternalBrowserFlow flow(
                std::make_shared<XdgOAuthDesktopIntegration>(desktop), m_bundle, [&client](const QUrl &url) {
                    SupabaseOAuthSessionLauncher::handleSessionCallbackURL(client.auth(), url);
                });
            // The path from the started binary to the waiting attempt: the socket emits the URL,
            // and the flow checks it against the active attempt.
            connect(instance.get(), &SingleInstance::urlReceived, &flow,
                    [&flow](const QUrl &url) { flow.handleIncomingURL(url); });
            auth.setBrowserLaunchStep(SupabaseOAuthSessionLauncher(client.auth(), &flow).step());

            // Removes the previous round's timestamp, so a missing write cannot pass with an old
            // value.
            QFile::remove(path("redirected"));
            const auto outcome =
                run(auth.signInWithGoogle(QUrl(m_bundle.value("SupabaseRedirectURI").toString()), std::nullopt, {}),
                    std::chrono::seconds(60));
            const qint64 signedInAt = QDateTime::currentMSecsSinceEpoch();
            QVERIFY2(!outcome.error, qPrintable(test::errorText(outcome)));
            const BackendSession session = outcome.get();
            QCOMPARE(session.user.email, std::optional(googleEmail));
            QFile redirected(path("redirected"));
            QVERIFY(redirected.open(QIODevice::ReadOnly));
            // The script wrote nanoseconds, and dividing by 1e6 gives milliseconds. For example,
            // 5,000,000,000 ns is 5000 ms; with signedInAt at 5250, the sample is 250 ms.
            redirectToSignedIn << double(signedInAt)
                                      - static_cast<double>(redirected.readAll().trimmed().toLongLong()) / 1e6;
            QCOMPARE(client.auth().currentSession()->accessToken, session.accessToken);

            // The stored session, seen from outside the app.
            QByteArray secret;
            // Looks the secret up by the same service and account attributes the auth service
            // uses. Stdout is the stored JSON record.
            QCOMPARE(runTool("secret-tool",
                             {"lookup", "service", AuthService::kcService, "account",
                              AuthService::keychainAccount(std::nullopt, m_bundle)},
                             &secret),
                     0);
            const QJsonObject record = QJsonDocument::fromJson(secret).object();
            QCOMPARE(record.value("email").toString(), googleEmail);
            QCOMPARE(record.value("accessToken").toString(), session.accessToken);

            // Relaunch the app: it restores the stored session without any sign-in request.
            instance.reset();
            // Clears the backend's request log, so the check after the relaunch sees only the
            // app's requests.
            m_backend.control("DELETE", QStringLiteral("/requests"));
            QProcess app;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TINDREL_QUIT_AFTER_MS", "8000");
            app.setProcessEnvironment(env);
            // Merged channels, so the search for the restore message covers both stdout and
            // stderr.
            app.setProcessChannelMode(QProcess::MergedChannels);
            QElapsedTimer sinceLaunch;
            sinceLaunch.start();
            app.start(tindrelBinary(), {});
            QByteArray appOutput;
            qint64 restoredAfter = -1;
            // Polls every 50 ms until the process has exited and its output is drained. The 30 s
            // cap ends the loop even if the app never exits.
            while (app.state() != QProcess::NotRunning || app.bytesAvailable() > 0) {
                app.waitForReadyRead(50);
                appOutput += app.readAll();
                // The restoredAfter guard makes sure the time is taken and terminate is sent only
                // once.
                if (restoredAfter < 0 && appOutput.contains("[SorvelMacApp] Restored the stored session")) {
                    restoredAfter = sinceLaunch.elapsed();
                    app.terminate();
                }
                if (sinceLaunch.elapsed() > 30000)
                    break;
            }
            // Collects whatever the app wrote between the last read and its exit.
            app.waitForFinished(10000);
            appOutput += app.readAll();
            test::keepOutput(QStringLiteral("app"), appOutput);
            QVERIFY2(restoredAfter >= 0, appOutput.constData());
            QVERIFY2(!appOutput.contains(session.accessToken.toUtf8()), "a token reached the log");
            relaunchToRestored << double(restoredAfter);
            // Any request carrying grant_type, or any request to /authorize, would mean the app
            // obtained a new session instead of reading the stored one.
            const QByteArray requests = QJsonDocument(m_backend.control("GET", QStringLiteral("/requests"))).toJson();
            QVERIFY2(!requests.contains("grant_type") && !requests.contains("/authorize"),
                     "the relaunch signed in again instead of restoring");
        }
        qInfo("browser redirect -> signed in: median %.0f ms of %lld", median(redirectToSignedIn),
              static_cast<long long>(rounds));
        qInfo("relaunch -> session restored: median %.0f ms of %lld", median(relaunchToRestored),
              static_cast<long long>(rounds));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestOAuthEndToEnd)
#include "tst_oauth_e2e.moc"
