// Stop → text on the clipboard through the real AppState path against the local backend,
// next to a minimal client making the same three requests on the same file; and a hot-key
// press → first captured buffer next to startCapture() → first buffer. Run inside the test
// desktop (microphone, X server):
//   scripts/test-env build/release/benchmarks/stop_to_clipboard [runs=5]
#include "CaptureFixture.h"

#include "capture/AudioRecorder.h"
#include "capture/HotkeyManager.h"
#include "capture/RecordingService.h"
#include "core/Localizer.h"

#include <QClipboard>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tindrel;
using namespace tindrel::test;
using namespace std::chrono_literals;

namespace {

// About ten seconds of speech.
const QString speechText =
    QStringLiteral("The quick brown fox jumps over the lazy dog. Please transcribe this recording for the benchmark. "
                   "We measure the time from the stop of a capture until its text is on the clipboard.");

// Sorts its own by-value copy, so the caller's list keeps its order. An empty list gives 0. An odd
// count returns the middle element. An even count averages the two middle ones: {3, 1, 4, 2} sorts
// to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Pumps the event loop until `done` returns true or `timeout` passes, and reports neither outcome.
// Callers must check their condition again afterwards, as at 159 and 209. `done` is tested before
// each wait, so a condition that is already true returns without processing any event.
void spinUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents() with a time limit returns at once when nothing is pending, which would
    // spin a core and slow the backend being measured; block for events, woken every 5 ms.
    QTimer tick;
    // No slot is connected: the timer's own events are enough to end each WaitForMoreEvents wait.
    // The timer stops when the function returns.
    tick.start(5);
    while (!done() && timer.elapsed() < timeout.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The three requests of one transcription, made as plainly as Qt allows: the lower bound.
QCoro::Task<QString> minimalTranscription(QNetworkAccessManager &network, QString base, QByteArray anonKey,
                                          QByteArray token, QByteArray audio, QString fileName)
{
    // The coroutine takes base, anonKey, token and audio by value, so they live in its frame
    // across every co_await and this by-reference lambda stays valid. `network` is a reference, so
    // the caller must keep it alive until the task ends.
    auto post = [&](const QJsonObject &body) {
        QNetworkRequest request(QUrl(base + QStringLiteral("/functions/v1/transcribe")));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("apikey", anonKey);
        request.setRawHeader("Authorization", "Bearer " + token);
        return network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    // Asks for an upload slot; `uploadUrl` and `storeKey` from this reply are used at 78 and 82.
    // The status is not checked: a reply that isn't a JSON object gives an empty object, and both
    // values read as empty strings.
    QNetworkReply *slotReply = co_await post({{"action", "get_upload_url"},
                                              {"filename", fileName},
                                              {"file_size", audio.size()},
                                              {"content_type", "audio/m4a"}});
    const QJsonObject slot = QJsonDocument::fromJson(slotReply->readAll()).object();
    slotReply->deleteLater();
    QNetworkRequest put(QUrl(slot.value("uploadUrl").toString()));
    put.setRawHeader("Content-Type", "audio/m4a");
    // The reply body is ignored, but awaiting it makes the upload finish before transcription is
    // requested.
    QNetworkReply *putReply = co_await network.put(put, audio);
    putReply->deleteLater();
    // The duration is sent as a constant 10.0, whatever the recording's real length.
    QNetworkReply *textReply = co_await post({{"action", "transcribe_stored"},
                                              {"file_key", slot.value("storeKey").toString()},
                                              {"duration", 10.0},
                                              {"mode", "fast"}});
    // Empty when the reply has no string `text` field.
    const QString text = QJsonDocument::fromJson(textReply->readAll()).object().value("text").toString();
    textReply->deleteLater();
    co_return text;
}

// Milliseconds from `from` to the recorder's first captured buffer, or nullopt while there is no
// recorder object or no buffer yet. The subtraction compiles only because both are steady_clock
// points. For example, a buffer 12.3 ms after `from` gives 12.3.
std::optional<double> msSince(std::chrono::steady_clock::time_point from, const RecordingService &recorder)
{
    if (!recorder.recorder())
        return std::nullopt;
    if (auto at = recorder.recorder()->firstBufferAt())
        return std::chrono::duration<double, std::milli>(*at - from).count();
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    prepareTestHost();
    QGuiApplication app(argc, argv);
    // A non-numeric argument parses as 0 and is clamped to 1, so "abc", "0" and "-3" each give one
    // run. With no argument there are 5 runs.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    Localizer::setLanguage(QStringLiteral("en"));
    QTemporaryDir dir;
    // Set after `dir` exists, so `dir` itself sits in the original temp location. Later users of
    // TMPDIR in this process and its children write inside it, and it is removed with `dir`.
    qputenv("TMPDIR", dir.path().toLocal8Bit());

    tindrel::test::BackendProcess backend;
    if (!backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                        QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
        std::fprintf(stderr, "local backend did not start: %s\n", qPrintable(backend.error()));
        return 1;
    }
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    // Two preconditions: flite must synthesize the speech file, and the second command must read a
    // short chunk from the virtmic source and exit 0.
    if (QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-t"), speechText, QStringLiteral("-o"), speech})
            != 0
        || QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"),
                              QStringLiteral("parec -d virtmic --latency-msec=20 --raw | head -c 1764 >/dev/null")})
               != 0) {
        std::fprintf(stderr, "flite or the virtual microphone is missing (run inside scripts/test-env)\n");
        return 1;
    }

    CaptureFixture fixture(backend, QStringLiteral("bench@example.com"));
    if (!fixture.signIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    AppState &state = *fixture.state;
    // Keeps the measured path ending at the clipboard.
    state.setAutoPasteEnabled(false);
    QNetworkAccessManager network;

    QList<double> appMs, minimalMs;
    QString lastText;
    for (int run = 0; run < runs; ++run) {
        // The clipboard is cleared before the watch is connected at 149, so a signal from this
        // clear is never counted.
        QGuiApplication::clipboard()->clear();
        state.startRecording();
        // Playback starts only once recording is on, so the start of the speech is not lost.
        spinUntil([&] { return state.isRecording(); }, 10s);
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("micfeed"), QStringLiteral("--latency-msec=20"), speech});
        // Waits for paplay to exit, so the whole file has gone into micfeed before the stop.
        spinUntil([&] { return player.state() == QProcess::NotRunning; }, 30s);

        bool copied = false;
        QMetaObject::Connection watch =
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &app,
                             [&] { copied = !QGuiApplication::clipboard()->text().isEmpty(); });
        // Started right before stopRecording(): the figure is stop → clipboard change seen by the
        // event loop, including the transcription.
        QElapsedTimer timer;
        timer.start();
        state.stopRecording();
        spinUntil([&] { return copied; }, 60s);
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // The lambda refers to this iteration's local `copied`; it must be disconnected before
        // that variable goes away and the next run clears the clipboard.
        QObject::disconnect(watch);
        // Lets the app's own requests finish before the minimal client uses the same backend.
        spinUntil([&] { return !state.isTranscribing(); }, 60s);
        if (!copied) {
            std::fprintf(stderr, "run %d: no text reached the clipboard (%s)\n", run + 1,
                         qPrintable(state.statusMessageText()));
            return 1;
        }
        appMs << elapsed;
        lastText = state.transcriptionText();

        // The minimal client uploads the very file the app just recorded, under the same file
        // name.
        QFile file(state.lastRecordingURL()->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray audio = file.readAll();
        // Restarted after the file read, so the minimal figure covers only its three requests.
        timer.restart();
        const auto minimal =
            tindrel::test::run(minimalTranscription(network, backend.baseUrl(), backend.anonKey(),
                                                    state.accessToken().toUtf8(), audio, QFileInfo(file).fileName()),
                               60s);
        // Recorded before the failure check, which then ends the program on error or timeout.
        minimalMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (minimal.error || !minimal.finished) {
            std::fprintf(stderr, "minimal client failed\n");
            return 1;
        }
        std::printf("run %d: %.1f s of audio, %lld bytes: Tindrel %.0f ms, minimal client %.0f ms\n", run + 1,
                    state.lastRecordingDuration(), static_cast<long long>(audio.size()), appMs.last(),
                    minimalMs.last());
    }
    const double app50 = median(appMs);
    const double minimal50 = median(minimalMs);
    std::printf("stop -> text on the clipboard, median of %d runs: Tindrel %.0f ms, minimal client %.0f ms, ratio %.3f "
                "(goal <= 1.05)\n",
                runs, app50, minimal50, app50 / minimal50);
    std::printf("last transcript: %s\n", qPrintable(lastText));

    // Hot key → first buffer, next to startCapture() → first buffer.
    RecordingService &recorder = state.recorder();
    QList<double> directMs, keyToBufferMs, handlerToBufferMs;
    std::chrono::steady_clock::time_point handled;
    // Wraps the toggle so `handled` is stamped the moment the handler runs, before the start or
    // stop it performs.
    state.hotkeys().onToggle = [&] {
        handled = std::chrono::steady_clock::now();
        if (state.isRecording())
            state.stopRecording();
        else
            state.startRecording();
    };
    state.hotkeys().registerHotkeys();
    // Two transcripts per run, because each iteration records twice: once directly and once by hot
    // key.
    fixture.queueTranscripts(QStringList(qsizetype{runs} * 2, QStringLiteral("hot key run")));
    for (int run = 0; run < runs; ++run) {
        // Taken before startRecording(), so the direct figure includes its synchronous work.
        const auto called = std::chrono::steady_clock::now();
        state.startRecording();
        // If no buffer arrives within 5 s, this run adds no direct figure, so the three lists can
        // differ in length.
        spinUntil([&] { return msSince(called, recorder).has_value(); }, 5s);
        if (auto ms = msSince(called, recorder))
            directMs << *ms;
        state.stopRecording();
        spinUntil([&] { return !state.isTranscribing(); }, 30s);

        // Reset to the default time point, so a stamp from an earlier press can't be used. If the
        // handler never runs, the check at 220 leaves out the handler figure.
        handled = {};
        const auto pressed = std::chrono::steady_clock::now();
        // Detached, so the press includes xdotool's process start, as the printout says.
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+r")});
        spinUntil([&] { return msSince(pressed, recorder).has_value(); }, 5s);
        if (auto ms = msSince(pressed, recorder)) {
            keyToBufferMs << *ms;
            if (handled != std::chrono::steady_clock::time_point{})
                if (const auto fromHandler = msSince(handled, recorder))
                    handlerToBufferMs << *fromHandler;
        }
        state.stopRecording();
        spinUntil([&] { return !state.isTranscribing(); }, 30s);
    }
    state.hotkeys().unregisterHotkeys();
    std::printf("startCapture() -> first buffer, median: %.0f ms\n", median(directMs));
    std::printf("xdotool key press (process start included) -> first buffer, median: %.0f ms\n", median(keyToBufferMs));
    // The added cost is the handler median minus the direct median. An empty list has a median of
    // 0 here.
    std::printf("hot-key handler -> first buffer, median: %.0f ms; the hot-key path adds %.0f ms after the key event "
                "(goal <= 20 ms)\n",
                median(handlerToBufferMs), median(handlerToBufferMs) - median(directMs));
    return 0;
}
