// Hostile input to the real window (offscreen) and how long it holds the main thread: a
// 10,000-character e-mail typed and pasted, a password of emoji and CJK, sign-in clicked 20
// times fast, the capture shortcuts pressed during sign-in, 100,000 characters pasted into the
// transcript editor (then typed after and the window resized). For each, the longest single
// block of the main thread (goal: ≤ 100 ms) and what the screen says afterwards.
#include "app/AppState.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/MemoryPreferences.h"
#include "supabase/MemorySessionStorage.h"
#include "supabase/SupabaseClient.h"
#include "support/BackendProcess.h"
#include "support/TestSupport.h"
#include "ui/HomeView.h"
#include "ui/LoginView.h"
#include "ui/MainTabView.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace tindrel;

namespace {

const QString demoEmail = QStringLiteral("demo@tindrel.local");
const QString demoPassword = QStringLiteral("tindrel-demo");
// Signs in at the end; the wrong passwords before go to the demo account, whose failures
// the backend limits.
const QString otherEmail = QStringLiteral("second@tindrel.local");

void quiet(const QString &) {}

// A null root gives null, so lookups under a view that didn't appear (e.g. `home` at 741) fail
// softly.
template<typename W = QWidget>
W *child(QWidget *root, const char *name)
{
    return root ? root->findChild<W *>(QString::fromLatin1(name)) : nullptr;
}

// Runs what is pending until nothing is for `quietMs`, timing each pass: the longest pass is
// the longest time the event loop could not react.
double drain(int quietMs = 50)
{
    // Passes of 1 ms or less count as idle. The loop ends after quietMs of idle, or after 2 s in
    // total. For passes of 0.2, 30 and 0.1 ms followed by 50 ms of quiet, it returns 30.
    double longest = 0;
    QElapsedTimer idle;
    idle.start();
    QElapsedTimer total; // animations may never go quiet
    total.start();
    while (idle.elapsed() < quietMs && total.elapsed() < 2000) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = static_cast<double>(pass.nsecsElapsed()) / 1e6;
        longest = std::max(longest, ms);
        if (ms > 1)
            idle.restart();
    }
    return longest;
}

// The longest block of one synchronous action and of the work it leaves queued.
template<typename Action>
double longestBlock(Action action)
{
    QElapsedTimer timer;
    timer.start();
    // The figure is the larger of the synchronous time and the longest queued pass, not their sum:
    // 40 ms direct and a 60 ms pass give 60.
    action();
    const double direct = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return std::max(direct, drain());
}

// One typed character: a key event carrying it (emoji arrive as one event with a surrogate pair).
void typeCharacter(QWidget *target, const QString &character)
{
    // Key_unknown with text makes the widget insert the text itself. sendEvent delivers
    // synchronously, so the caller's timer covers the handling.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Each character of `text` as its own event, as typing is; the slowest key.
double typeSlowestKey(QWidget *target, const QString &text)
{
    double slowest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by another unit is sent as one two-unit event, and `i` skips
        // the low half. A lone high surrogate at the end goes alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QElapsedTimer timer;
        timer.start();
        typeCharacter(target, text.mid(i, length));
        // Work queued by the key is timed as part of that key.
        QCoreApplication::processEvents();
        slowest = std::max(slowest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        i += length - 1;
    }
    return std::max(slowest, drain());
}

struct Row {
    QString what;
    double ms = 0;
    QString outcome;
};

} // namespace

int main(int argc, char *argv[])
{
    // The platform must be set before QApplication is constructed, which is when it is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::prepareTestHost();
    QApplication app(argc, argv);
    setLogSink(quiet);
    Localizer::setLanguage(QStringLiteral("en"));

    test::BackendProcess backend;
    // Both accounts are seeded with the same password; only the e-mail decides which one signs in.
    if (!backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"), QStringLiteral("--seed-user"),
                        demoEmail + u':' + demoPassword, QStringLiteral("--seed-user"),
                        otherEmail + u':' + demoPassword})) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }
    supabase::SupabaseClientOptions options;
    options.auth.storage = std::make_shared<MemorySessionStorage>();
    supabase::SupabaseClient client(backend.baseUrl(), backend.anonKey(), options);
    MemoryPreferences preferences;
    AppState state(preferences, QJsonObject{}, QStringList{});
    int captureStarts = 0;

    RootDependencies deps;
    // Capture is stubbed: shortcuts only bump `captureStarts`, which the shortcut row reports.
    deps.capture.start = [&captureStarts] { ++captureStarts; };
    deps.capture.stop = [] {};
    deps.capture.retry = [] {};
    deps.capture.copy = [](const QString &) {};
    deps.capture.paste = [](const QString &) {};
    deps.capture.meterProvider = [] { return std::optional<float>(-20.f); };
    deps.openUrl = [](const QUrl &) {};
    deps.login.passwordSignIn = [&client](QString email, QString password) {
        return client.auth().signInWithPassword(std::move(email), std::move(password));
    };
    deps.signIn = [&state](const QString &email, const AuthTokens &tokens) {
        state.setUserEmail(email);
        state.setAccessToken(tokens.accessToken);
    };
    deps.signOut = [&state] {
        state.setAccessToken(QString());
        state.setUserEmail(std::nullopt);
    };
    MainWindow window(state, deps);
    window.show();
    // Lets the window settle before measuring; the figure is ignored.
    drain(200);

    QList<Row> rows;
    auto *login = qobject_cast<LoginView *>(window.contentWidget());
    auto *email = child<QLineEdit>(login, "emailField");
    auto *password = child<QLineEdit>(login, "passwordField");
    auto *signIn = child(login, "signInButton");
    auto status = [login] {
        const QString title = child<QLabel>(login, "loginStatusTitle")->text();
        const QString detail = child<QLabel>(login, "loginStatusDetail")->text();
        return detail.isEmpty() ? title : title + QStringLiteral(": ") + detail.left(80);
    };
    // Counts requests logged by the backend whose path contains `pathPart`.
    auto requestsTo = [&backend](const QString &pathPart) {
        int count = 0;
        const QJsonArray log = backend.control("GET", QStringLiteral("/requests")).value("requests").toArray();
        for (const QJsonValue &entry : log)
            count += entry.toObject().value("path").toString().contains(pathPart) ? 1 : 0;
        return count;
    };

    // 9988 'a's plus the 12 characters of "@example.com" give exactly 10,000.
    const QString longEmail = QString(9988, u'a') + QStringLiteral("@example.com");
    // Typing: the first 9,980 characters arrive at once, the last 20 one key at a time (each
    // key lays out the whole line again, so the last ones are the slowest).
    QGuiApplication::clipboard()->setText(longEmail.left(longEmail.size() - 20));
    email->paste();
    drain();
    // Braced initializers evaluate left to right, so the field length is read after the typing
    // finishes. The same holds for the other rows.
    rows.append({QStringLiteral("type a 10,000-character e-mail (slowest key)"),
                 typeSlowestKey(email, longEmail.right(20)),
                 QStringLiteral("%1 characters in the field").arg(email->text().size())});
    rows.append({QStringLiteral("paste a 10,000-character e-mail"), longestBlock([&] {
                     QGuiApplication::clipboard()->setText(longEmail);
                     email->selectAll();
                     email->paste();
                 }),
                 QStringLiteral("%1 characters in the field").arg(email->text().size())});
    // Gives the password field a value so the click actually submits the long e-mail.
    typeSlowestKey(password, QStringLiteral("x"));
    rows.append({QStringLiteral("sign in with it"), longestBlock([&] { QTest::mouseClick(signIn, Qt::LeftButton); }),
                 QString()});
    (void)QTest::qWaitFor([&] { return login->viewModel().error().has_value(); }, 10000);
    rows.last().outcome = status();

    email->selectAll();
    typeSlowestKey(email, demoEmail);
    password->clear();
    const QString emojiPassword = QStringLiteral("密码🔑パスワード😀");
    rows.append({QStringLiteral("type a password of emoji and CJK (slowest key)"),
                 typeSlowestKey(password, emojiPassword), QString()});
    rows.last().outcome = QStringLiteral("field holds it: %1").arg(password->text() == emojiPassword ? "yes" : "no");

    // Clears the backend's request log so the count at 719 covers only the 20 clicks.
    backend.send("DELETE", QStringLiteral("/__tindrel_test/requests"));
    double slowestClick = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(signIn, Qt::LeftButton);
        // Work queued by each click is timed with that click.
        QCoreApplication::processEvents();
        slowestClick = std::max(slowestClick, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    slowestClick = std::max(slowestClick, drain());
    (void)QTest::qWaitFor([&] { return login->viewModel().error().has_value() && !login->viewModel().isLoading(); },
                          10000);
    rows.append({QStringLiteral("click sign-in 20 times fast (slowest click)"), slowestClick,
                 QStringLiteral("%1 sign-in requests; %2").arg(requestsTo(QStringLiteral("/token"))).arg(status())});

    email->selectAll();
    typeSlowestKey(email, otherEmail);
    password->selectAll();
    typeSlowestKey(password, demoPassword);
    double slowestShortcut = 0;
    // Clicked once; the shortcut pairs below then arrive while that sign-in is in flight.
    QTest::mouseClick(signIn, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) {
        slowestShortcut = std::max(slowestShortcut, longestBlock([&] {
                                       QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
                                       QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
                                   }));
    }
    (void)QTest::qWaitFor([&] { return window.content() == MainWindow::Content::workspace; }, 10000);
    rows.append({QStringLiteral("capture shortcuts during sign-in (slowest pair)"), slowestShortcut,
                 QStringLiteral("captures started %1; signed in: %2")
                     .arg(captureStarts)
                     .arg(window.content() == MainWindow::Content::workspace ? "yes" : "no")});

    // After sign-in the content should be a MainTabView. Any other widget makes these casts null
    // and leads to the failure branch.
    auto *tabs = qobject_cast<MainTabView *>(window.contentWidget());
    auto *home = tabs ? qobject_cast<HomeView *>(tabs->currentWorkspace()) : nullptr;
    auto *editor = child<QPlainTextEdit>(home, "transcriptEditor");
    // Prints the rows gathered so far before failing, so the earlier figures are not lost.
    if (!editor) {
        for (const Row &row : std::as_const(rows))
            std::printf("%-50s %9.1f   %s\n", qPrintable(row.what), row.ms, qPrintable(row.outcome));
        std::fprintf(stderr, "the recording workspace did not appear: %s\n", qPrintable(status()));
        return 1;
    }
    QString words;
    // The 27-character phrase repeats 3704 times (100,008 characters), then is cut to exactly
    // 100,000.
    while (words.size() < 100000)
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    words.truncate(100000);
    for (const auto &[what, text] :
         {std::pair{QStringLiteral("paste 100,000 characters of words"), words},
          std::pair{QStringLiteral("paste 100,000 characters without a space"), QString(100000, u'a')}}) {
        // selectAll() makes each paste replace the editor's content rather than add to it.
        rows.append({what, longestBlock([&] {
                         QGuiApplication::clipboard()->setText(text);
                         editor->selectAll();
                         editor->paste();
                     }),
                     child<QLabel>(home, "characterCount")->text()});
        rows.append({QStringLiteral("  then type 20 characters (slowest key)"),
                     typeSlowestKey(editor, QStringLiteral("twenty more letters.")), QString()});
        rows.append({QStringLiteral("  then resize the window"),
                     longestBlock([&] { window.resize(window.size() + QSize(120, 60)); }), QString()});
    }

    std::printf("%-50s %9s   %s\n", "input", "block ms", "outcome");
    double worst = 0;
    for (const Row &row : std::as_const(rows))
        worst = std::max(worst, row.ms);
    for (const Row &row : std::as_const(rows))
        std::printf("%-50s %9.1f   %s\n", qPrintable(row.what), row.ms, qPrintable(row.outcome));
    std::printf("longest main-thread block: %.1f ms (goal: <= 100 ms)\n", worst);
    // Returns 0 even when the 100 ms goal is missed; the verdict is only in the printout.
    return 0;
}
