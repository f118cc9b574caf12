// The paste sequence (keystroke, script once on failure) and the clipboard on the offscreen
// platform, where there is no X11 connection to paste through.
#include "capture/AutoPasteError.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/MemoryClipboard.h"
#include "core/Log.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

using namespace tindrel;

namespace {

// Counts each paste keystroke and, when built to fail, throws an AutoPasteError after counting, so
// the service sees the failure that leads it to its script.
class ScriptedKeystrokes final : public PasteKeystrokeSending {
public:
    explicit ScriptedKeystrokes(bool fails) : m_fails(fails) {}
    int sent = 0;
    void sendPasteKeystroke() override
    {
        // The count rises before the throw, so a failed keystroke still counts as sent; both rows
        // of the script test expect exactly 1.
        ++sent;
        if (m_fails)
            throw AutoPasteError(QStringLiteral("scripted failure"));
    }

private:
    bool m_fails;
};

// Filled by the log sink that missingScriptEndsSilently installs; it lives for the whole program,
// so the test clears it before use.
QStringList capturedLines;

// Counts the newlines the script appended, and reads 0 when the file was never created because the
// script never ran; one "echo run" gives 1.
int linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

} // namespace

class TestAutoPaste : public QObject {
    Q_OBJECT
private slots:
    void scriptRunsOnlyWhenTheKeystrokeFails_data()
    {
        QTest::addColumn<bool>("keystrokeFails");
        QTest::addColumn<int>("scriptRuns");
        QTest::newRow("keystroke sent") << false << 0;
        QTest::newRow("keystroke failed") << true << 1;
    }

    void scriptRunsOnlyWhenTheKeystrokeFails()
    {
        QFETCH(bool, keystrokeFails);
        QFETCH(int, scriptRuns);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs"));
        auto keystrokes = std::make_shared<ScriptedKeystrokes>(keystrokeFails);
        // With sh -c, the first argument after the command string becomes $0, so the script
        // appends one "run" line to the log path each time it runs.
        AutoPasteService service(keystrokes, QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("echo run >> \"$0\""), log});
        service.pasteWithFallback();
        QCOMPARE(keystrokes->sent, 1);
        // 0 lines when the keystroke went through, 1 when it failed, so the script runs once at
        // most and only after a failure.
        QCOMPARE(linesIn(log), scriptRuns);
    }

    // A fallback that cannot even start: the paste ends without an error and without a word
    // beyond the keystroke's failure.
    void missingScriptEndsSilently()
    {
        capturedLines.clear();
        // Every log line goes into capturedLines until the sink is reset, which lets the test
        // check the exact wording.
        setLogSink([](const QString &line) { capturedLines << line; });
        auto keystrokes = std::make_shared<ScriptedKeystrokes>(true);
        AutoPasteService service(keystrokes, QStringLiteral("/nonexistent/xdotool"));
        try {
            service.pasteWithFallback();
        } catch (...) {
            // The sink is reset on this path too because QFAIL returns from the test at once, and
            // the global lambda would otherwise keep capturing into later tests.
            setLogSink(nullptr);
            QFAIL("pasteWithFallback() threw");
        }
        setLogSink(nullptr);
        QCOMPARE(keystrokes->sent, 1);
        // Exactly one line, from the keystroke's failure: the script that cannot start adds
        // nothing.
        QCOMPARE(capturedLines, QStringList{QStringLiteral(
                                    "[AutoPasteService] Synthetic paste failed (scripted failure); using the script")});
    }

    // Offscreen there is no X11 connection: a clear AutoPasteError, no crash.
    void withoutX11PasteFails()
    {
        // Built with defaults, so the paste goes through the service's own keystroke path, which
        // finds no X11 connection on the offscreen platform.
        AutoPasteService service;
        try {
            service.paste();
            QFAIL("paste() succeeded without X11");
        } catch (const AutoPasteError &error) {
            QCOMPARE(error.code(), AutoPasteError::Code::internalError);
            QVERIFY(!error.description().isEmpty());
        }
    }

    void copyReplacesTheClipboardWithPlainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QStringLiteral("Hello, transcript.");
        QTest::newRow("empty") << QString();
        QTest::newRow("multilingual, multi-line") << QStringLiteral("第一行\n二行目 ✓");
    }

    void copyReplacesTheClipboardWithPlainText()
    {
        QFETCH(QString, text);
        // The old data carries both HTML and text, so the checks below show that copy replaces the
        // whole mime data and not only its text.
        auto *previous = new QMimeData;
        previous->setHtml(QStringLiteral("<b>old</b>"));
        previous->setText(QStringLiteral("old"));
        // QClipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(previous);

        ClipboardService().copy(text);
        const QMimeData *now = QGuiApplication::clipboard()->mimeData();
        QVERIFY(now);
        QCOMPARE(now->text(), text);
        QVERIFY(!now->hasHtml());
        // Only text/plain remains, and this holds for the empty row as well.
        QCOMPARE(now->formats(), QStringList{QStringLiteral("text/plain")});
    }

    // The order matters: setting first and clearing after would leave nothing.
    void copyClearsThenSetsThroughTheSeam()
    {
        // Records each clipboard call as a string, so the test can check their order.
        auto clipboard = std::make_shared<MemoryClipboard>();
        ClipboardService service(clipboard);
        service.copy(QStringLiteral("first"));
        service.copy(QString());
        // Each copy clears and then sets, even for empty text, which is recorded as "setText:"
        // with nothing after the colon.
        QCOMPARE(clipboard->calls(), (QStringList{QStringLiteral("clear"), QStringLiteral("setText:first"),
                                                  QStringLiteral("clear"), QStringLiteral("setText:")}));
        // An optional holding an empty string, not an empty optional: an empty copy still leaves
        // text set.
        QCOMPARE(clipboard->text(), std::optional<QString>(QString()));
    }
};

TINDREL_TEST_MAIN(TestAutoPaste)
#include "tst_autopaste.moc"
