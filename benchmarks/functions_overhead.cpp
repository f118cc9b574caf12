// What the deployable backend's functions cost beside the local backend, in the same run:
// a history page and "statistics all with trends" (medians of 21 calls; goal ≤ 1.5×), and a
// spoken recording's transcription (slot, upload, transcription; medians of 5; goal ≤ 1.1×)
// with the same recogniser (pocketsphinx, which the functions reach through the gateway's
// OpenAI-compatible endpoint).
//   functions_overhead [rows]        (default 200 rows per account)
// Starts a private PostgreSQL (supabase/tests/database.sh) and installs Deno into the build
// folder (scripts/install-deno) as the tests do; stops everything it started.
#include "contract/ContractBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tindrel::test;

namespace {

// Starts the program with stdout and stderr merged and waits up to 300000 ms (five minutes). It
// succeeds only if the program finished in that time, exited normally and returned code 0. The
// output is read either way and handed back through `output`; on failure it is also printed to
// stderr under the program's name.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished returns false on a timeout or when the program never started, so either case
    // counts as a failure.
    const bool ok =
        process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (!ok)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), text.constData());
    return ok;
}

// Sorts its own copy and takes the element at size/2. With 21 samples that is index 10, the true
// middle; with an even count it is the upper of the two middle values. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Serialises to single-line JSON for request bodies.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Median milliseconds of each timed call, plus the text recognised by the last timed
// transcription.
struct Figures {
    double history = 0;
    double statistics = 0;
    double transcription = 0;
    QString text;
};

// Fills an account with `rows` transcriptions (queued texts), then times the three calls.
Figures measure(ContractBackend &backend, int rows, const QByteArray &speech)
{
    // Every call, for either backend, goes through the gateway's `/functions/v1/` paths, so both
    // backends are measured through the same route.
    BackendProcess &gateway = backend.gateway();
    const TestAccount account = backend.newAccount(QStringLiteral("bench"));
    backend.setPlan(account, QStringLiteral("free"), 1000000);
    // Sends as the benchmark account: its bearer token and a JSON content type on every request.
    const auto call = [&](const QByteArray &method, const QString &path, const QByteArray &body = {}) {
        return gateway.send(method, QStringLiteral("/functions/v1/") + path, body,
                            {{"Authorization", "Bearer " + account.token}, {"Content-Type", "application/json"}});
    };
    // A transcription takes three requests. It asks for an upload slot sized to the audio, PUTs
    // the audio to the returned `uploadUrl`, then asks for `transcribe_stored` on the returned
    // `storeKey`. Only the last reply is returned; the upload's reply is not checked.
    const auto transcribe = [&](const QByteArray &audio) {
        const HttpResult slot = call("POST", QStringLiteral("transcribe"),
                                     compact({{"action", "get_upload_url"},
                                              {"filename", "recording.m4a"},
                                              {"file_size", audio.size()},
                                              {"content_type", "audio/m4a"}}));
        gateway.send("PUT", slot.json().value("uploadUrl").toString(), audio,
                     {{"Content-Type", "audio/m4a"}, {"apikey", {}}});
        return call("POST", QStringLiteral("transcribe"),
                    compact({{"action", "transcribe_stored"},
                             {"file_key", slot.json().value("storeKey").toString()},
                             {"duration", 5.0},
                             {"mode", "fast"}}));
    };
    // Seeding: each iteration queues one text and then transcribes a 2000-byte dummy recording, so
    // the account gets `rows` transcriptions, each with its own numbered text.
    for (int i = 0; i < rows; ++i) {
        backend.queueTranscripts({QStringLiteral("benchmark row %1 with some words in it").arg(i)});
        transcribe(QByteArray(2000, 'a'));
    }
    Figures figures;
    // Runs `work` `times` times with no warm-up, so the first call is counted too. Each sample is
    // nsecsElapsed / 1e6 milliseconds, and the result is their median.
    const auto timed = [](int times, const std::function<void()> &work) {
        QList<double> samples;
        for (int i = 0; i < times; ++i) {
            QElapsedTimer timer;
            timer.start();
            work();
            samples.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        return median(samples);
    };
    figures.history = timed(21, [&] {
        call("POST", QStringLiteral("history"), compact({{"limit", 20}, {"offset", 0}, {"include_deleted", false}}));
    });
    figures.statistics = timed(21, [&] { call("GET", QStringLiteral("statistics?timeRange=all&trends=true")); });
    // `text` is overwritten on each of the 5 runs, so the last recognition is kept. Each sample
    // covers the slot, the upload and the transcription together.
    figures.transcription = timed(5, [&] { figures.text = transcribe(speech).json().value("text").toString(); });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument gives 200 rows. A non-numeric argument gives toInt() = 0, and that value
    // or a negative one is raised to 1.
    const int rows = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    const QString source = QStringLiteral(TINDREL_SOURCE_DIR);
    QTemporaryDir work;

    // About five seconds of speech, encoded as the app records it.
    const QString wav = work.filePath(QStringLiteral("speech.wav"));
    const QString m4a = work.filePath(QStringLiteral("speech.m4a"));
    // flite speaks the sentence into a WAV file, and ffmpeg turns it into mono AAC at 96 kbit/s in
    // an .m4a container. If either step fails, the program returns 1 before any database or
    // backend has started.
    if (!run(QStringLiteral("flite"), {QStringLiteral("-t"),
                                       QStringLiteral("Please send the quarterly report to the whole team by "
                                                      "Friday afternoon."),
                                       QStringLiteral("-o"), wav})
        || !run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                 QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                 QStringLiteral("-b:a"), QStringLiteral("96k"), m4a}))
        return 1;
    QFile file(m4a);
    file.open(QIODevice::ReadOnly);
    const QByteArray speech = file.readAll();

    const QString state = work.filePath(QStringLiteral("database"));
    QByteArray denoPath;
    // The database keeps its state inside the temporary folder. The install script's output is
    // captured because it yields Deno's path.
    if (!run(QStringLiteral("bash"),
             {source + QStringLiteral("/supabase/tests/database.sh"), QStringLiteral("start"), state})
        || !run(QStringLiteral("bash"),
                {source + QStringLiteral("/scripts/install-deno"), QStringLiteral(TINDREL_BINARY_DIR "/deno")},
                &denoPath))
        return 1;
    qputenv("TINDREL_SUPABASE_DB_STATE", state.toUtf8());
    // The path is the last line of the script's output. Trimming first stops a trailing newline
    // from making that last line empty.
    qputenv("TINDREL_DENO", denoPath.trimmed().split('\n').last());
    qputenv("TINDREL_SUPABASE_DIR", (source + QStringLiteral("/supabase")).toUtf8());
    qputenv("DENO_DIR", TINDREL_BINARY_DIR "/deno/cache");

    Figures local;
    Figures deployable;
    {
        qputenv("TINDREL_CONTRACT_BACKEND", "local");
        auto backend = ContractBackend::fromEnvironment();
        QString error;
        if (!backend->start(&error)) {
            std::fprintf(stderr, "local backend: %s\n", qPrintable(error));
            return 1;
        }
        local = measure(*backend, rows, speech);
    }
    {
        qputenv("TINDREL_CONTRACT_BACKEND", "deployable");
        auto backend = ContractBackend::fromEnvironment();
        QString error;
        // On this failure path the database is stopped before returning.
        if (!backend->start(&error)) {
            std::fprintf(stderr, "deployable backend: %s\n", qPrintable(error));
            run(QStringLiteral("bash"),
                {source + QStringLiteral("/supabase/tests/database.sh"), QStringLiteral("stop"), state});
            return 1;
        }
        deployable = measure(*backend, rows, speech);
    }
    // Stops the database once both backends have been measured and destroyed, before the results
    // are printed.
    run(QStringLiteral("bash"),
        {source + QStringLiteral("/supabase/tests/database.sh"), QStringLiteral("stop"), state});

    std::printf("functions_overhead: %d rows per account; medians (ms)\n", rows);
    std::printf("%-34s %10s %12s %8s %6s %s\n", "", "local", "deployable", "ratio", "goal", "");
    // The ratio is deployable / local. For example, 10 ms local and 14 ms deployable give 1.40,
    // which is at most 1.5, so "met". A local figure of 0 gives a ratio of 0.
    const auto line = [](const char *name, double a, double b, double goal) {
        const double ratio = a > 0 ? b / a : 0;
        std::printf("%-34s %10.2f %12.2f %8.2f %6.2f %s\n", name, a, b, ratio, goal, ratio <= goal ? "met" : "MISSED");
    };
    line("history page (20 rows)", local.history, deployable.history, 1.5);
    line("statistics all with trends", local.statistics, deployable.statistics, 1.5);
    line("transcription of 5 s of speech", local.transcription, deployable.transcription, 1.1);
    std::printf("recognised (local): \"%s\"\nrecognised (deployable): \"%s\"\n", qPrintable(local.text),
                qPrintable(deployable.text));
    return 0;
}
