// The browser sign-in's desktop functions on a real freedesktop.org setup: xdg-mime,
// desktop entries in private XDG directories, update-desktop-database and xdg-open.
#include "SupabaseTestSupport.h"

#include "auth/MacOAuthExternalBrowserError.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "auth/XdgOAuthDesktopIntegration.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace tindrel;
using tindrel::test::run;

namespace {

// The scheme the tests claim; it names both the x-scheme-handler MIME type and the callback URLs.
const QString scheme = QStringLiteral("tindrel-xdgtest");
// Written into the options as this application's entry id; the second test also writes an older
// entry under this same id, so the two entries share one id.
const QString entryId = QStringLiteral("app.tindrel.XdgTest.desktop");

// Private XDG directories and a copy of a real program standing for this application.
struct Desktop {
    // Root of every private directory the tests use; QTemporaryDir removes it with the struct.
    QTemporaryDir root;
    XdgOAuthDesktopIntegration::Options options;

    explicit Desktop(const QString &programName = QStringLiteral("tindrel"))
    {
        // data stands for XDG_DATA_HOME, config for XDG_CONFIG_HOME (where the first test finds
        // mimeapps.list), system for XDG_DATA_DIRS and bin for the programs.
        QDir(root.path()).mkpath("data/applications");
        QDir(root.path()).mkpath("config");
        QDir(root.path()).mkpath("system/applications");
        QDir(root.path()).mkpath("bin");
        options.desktopEntryId = entryId;
        // A copy of /bin/true under bin, named after programName, so each data row of the Exec
        // test gets a path holding its own characters.
        options.executable = copyOfTrue(programName);
        // The variables go into the options, so the integration and tool() both run against the
        // private directories.
        QProcessEnvironment &env = options.environment;
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_DIRS", path("system"));
        env.insert("BROWSER", path("bin/browser"));
        // The browser script writes its first argument, without a newline, to the file "opened";
        // the flow test waits for that file and compares its bytes with the authorization URL.
        writeScript("bin/browser", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + path("opened") + "\"\n");
    }
    QString path(const QString &relative) const { return root.filePath(relative); }
    QString copyOfTrue(const QString &name) const
    {
        const QString target = path("bin/" + name);
        QFile::copy("/bin/true", target);
        return target;
    }
    void writeScript(const QString &relative, const QString &text) const
    {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();
        // Made executable by its owner so the script can run as BROWSER.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    // Runs a desktop tool such as xdg-mime in the private environment, waits up to 20 s and
    // returns its exit code.
    int tool(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(options.environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return process.exitCode();
    }
};

QJsonObject bundle()
{
    // The bundle passed to the flow lists this scheme as its only URL scheme.
    return QJsonObject{{"CFBundleURLTypes", QJsonArray{QJsonObject{{"CFBundleURLSchemes", QJsonArray{scheme}}}}}};
}

} // namespace

class TestXdgOAuth : public QObject {
    Q_OBJECT

private slots:
    // Three steps in order: no handler before any claim, then the claim, then this application as
    // the handler, with the mapping recorded in the private mimeapps.list.
    void noHandlerThenClaimedThenUs()
    {
        Desktop desktop;
        XdgOAuthDesktopIntegration xdg(desktop.options);
        const QUrl callback(scheme + "://auth-callback");
        // Nothing in the fresh private directories handles the scheme, so the result is an empty
        // optional.
        QCOMPARE(run(xdg.handlerIdentity(callback)).get(), std::optional<MacOAuthApplicationIdentity>());
        run(xdg.claimCallbackScheme(scheme)).get();
        const auto handler = run(xdg.handlerIdentity(callback)).get();
        QVERIFY(handler);
        QVERIFY(handler->isSameApplication(*xdg.currentApplicationIdentity()));
        QFile mimeapps(desktop.path("config/mimeapps.list"));
        QVERIFY(mimeapps.open(QIODevice::ReadOnly));
        QVERIFY(mimeapps.readAll().contains(("x-scheme-handler/" + scheme + "=" + entryId).toUtf8()));
    }

    // An older copy registered for the scheme through an entry of the same id elsewhere:
    // the flow claims the scheme back before opening the browser.
    void anotherCopyIsClaimedBackBeforeTheBrowserOpens()
    {
        Desktop desktop;
        const QString older = desktop.copyOfTrue("older-tindrel");
        QFile entry(desktop.path("system/applications/" + entryId));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The older entry's Exec runs the older copy with %u, and its MimeType names the scheme.
        entry.write(("[Desktop Entry]\nType=Application\nName=Tindrel\nExec=" + older
                     + " %u\nMimeType=x-scheme-handler/" + scheme + ";\n")
                        .toUtf8());
        entry.close();
        // xdg-mime exits with 0 once the entry is the scheme's default.
        QCOMPARE(desktop.tool("xdg-mime", {"default", entryId, "x-scheme-handler/" + scheme}), 0);

        // The integration is held in a shared_ptr because that is the form the flow is given.
        auto xdg = std::make_shared<XdgOAuthDesktopIntegration>(desktop.options);
        const QUrl callback(scheme + "://auth-callback");
        const auto before = run(xdg->handlerIdentity(callback)).get();
        QVERIFY(before);
        // The handler's identity is the older copy's file, taken from the entry's Exec line.
        QCOMPARE(before->bundleURL, QUrl::fromLocalFile(older));
        QVERIFY(!before->isSameApplication(*xdg->currentApplicationIdentity()));

        MacOAuthExternalBrowserFlow flow(xdg, bundle(), [](const QUrl &) {});
        const QUrl authorization("http://127.0.0.1:9/auth/v1/authorize?provider=google&x=1");
        auto outcome = std::make_shared<test::Outcome<QUrl>>();
        // A coroutine lambda that starts on the flow's task at once. It stores the value or the
        // exception in outcome and then sets finished, so the test can keep running the event loop
        // while the flow waits.
        [](QCoro::Task<QUrl> task, std::shared_ptr<test::Outcome<QUrl>> into) -> QCoro::Task<void> {
            try {
                into->value = co_await std::move(task);
            } catch (...) {
                into->error = std::current_exception();
            }
            into->finished = true;
        }(flow.start(authorization, callback), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(desktop.path("opened")), 20000);
        QFile opened(desktop.path("opened"));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QUrl::fromEncoded(opened.readAll()), authorization);
        // By the time the browser opened, the scheme was claimed back to this application.
        QVERIFY(run(xdg->handlerIdentity(callback)).get()->isSameApplication(*xdg->currentApplicationIdentity()));
        // The incoming URL below can only resume an attempt that is already waiting on its
        // continuation.
        QTRY_VERIFY(flow.activeAttempt() && flow.activeAttempt()->callbackContinuation);
        QVERIFY(flow.handleIncomingURL(QUrl(scheme + "://auth-callback?code=1")));
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!outcome->error);
    }

    void browserThatFailsIsBrowserOpenFailed()
    {
        Desktop desktop;
        // false always exits with a failure status, so opening the browser fails.
        desktop.options.environment.insert("BROWSER", "false");
        auto xdg = std::make_shared<XdgOAuthDesktopIntegration>(desktop.options);
        // openInBrowser reports the failure as a false result, not as an exception.
        QVERIFY(!run(xdg->openInBrowser(QUrl("http://127.0.0.1:9/x"))).get());
        // With the scheme already claimed, the flow gets as far as opening the browser.
        run(xdg->claimCallbackScheme(scheme)).get();
        MacOAuthExternalBrowserFlow flow(xdg, bundle(), [](const QUrl &) {});
        const auto outcome = run(flow.start(QUrl("http://127.0.0.1:9/x"), QUrl(scheme + "://auth-callback")));
        QCOMPARE(errorOf<MacOAuthExternalBrowserError>(outcome), MacOAuthExternalBrowserError::browserOpenFailed());
        // A failed start leaves no active attempt.
        QVERIFY(!flow.activeAttempt());
    }

    // Our entry's Exec line leads back to this executable whatever its path holds.
    void entryExecNamesThisExecutable_data()
    {
        QTest::addColumn<QString>("name");
        // Each row's name becomes the executable's file name, including spaces, shell characters
        // and a percent sign.
        QTest::newRow("plain") << "tindrel";
        QTest::newRow("space") << "Tindrel App";
        QTest::newRow("quotes, dollar, backquote, backslash") << "a\"b$c`d\\e";
        QTest::newRow("percent") << "100%tindrel";
    }
    void entryExecNamesThisExecutable()
    {
        QFETCH(QString, name);
        Desktop desktop(name);
        // Reached through a symbolic link: the identity is the file it points at.
        const QString link = desktop.path("bin/link-to-app");
        QVERIFY(QFile::link(desktop.options.executable, link));
        XdgOAuthDesktopIntegration::Options options = desktop.options;
        options.executable = link;
        XdgOAuthDesktopIntegration xdg(options);
        // canonicalFilePath follows the link to the copy, and the identity must name that file.
        const QString canonical = QFileInfo(desktop.options.executable).canonicalFilePath();
        QCOMPARE(xdg.currentApplicationIdentity()->bundleURL, QUrl::fromLocalFile(canonical));
        XdgOAuthDesktopIntegration::Options written = options;
        written.executable = canonical;
        // The entry is written for the canonical path; programOfEntry then reads its Exec line
        // back through the same environment and must return that exact path, however the name had
        // to be escaped.
        const QByteArray entry = XdgOAuthDesktopIntegration::desktopEntry(written, scheme);
        QCOMPARE(XdgOAuthDesktopIntegration::programOfEntry(entry, options.environment), canonical);
    }

    void unsafeSchemeIsNeverWritten()
    {
        Desktop desktop;
        XdgOAuthDesktopIntegration xdg(desktop.options);
        // A semicolon and a newline in the scheme would add a line of its own to the entry; the
        // claim must fail with SchemeClaimError.
        const auto outcome = run(xdg.claimCallbackScheme("evil;\nExec=/bin/sh"));
        QVERIFY(errorOf<SchemeClaimError>(outcome));
        // No entry is written in the user's applications directory.
        QVERIFY(!QFile::exists(desktop.path("data/applications/" + entryId)));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestXdgOAuth)
#include "tst_xdgoauth.moc"
