// Many users at once against the local backend, on loopback, through the app's own clients:
// each signs in, holds a realtime watch on its transcriptions, and for a fixed number of
// rounds uploads and transcribes a short spoken recording (real recognition) and lists its
// history. Prints throughput, latency percentiles per kind of work and the server's memory
// at start, peak and end; exits non-zero when an upload is unaccounted for or a user sees
// another's rows or events. Memory after work is read once the server has been idle for a
// few seconds. `--loads N` runs the whole load N times against one server: memory that
// keeps rising from one load to the next is held, memory that returns to the same level is not.
//
//   backend_load [--users N] [--rounds N] [--loads N]      (defaults: 50 users, 3 rounds, 1 load)
#include "backend/TranscribeService.h"
#include "core/Log.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "supabase/MemorySessionStorage.h"
#include "supabase/SupabaseClient.h"
#include "support/BackendProcess.h"
#include "support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "core/AsyncSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tindrel;
using namespace std::chrono_literals;

namespace {

const QString password = tindrel::test::markedPassword;
// Longer than the server's wait before it returns freed memory once recognition is idle.
constexpr int settleMs = 3000;

void quiet(const QString &) {}

struct Samples {
    QList<double> signIn;
    QList<double> transcription; // upload URL, upload and transcription: three requests
    QList<double> history;
};

struct UserOutcome {
    QString email;
    QString userId;
    int succeeded = 0;
    QStringList errors;
    int events = 0;            // realtime inserts seen
    qint64 finalRows = -1;     // history's total at the end
    QStringList foreignRows;   // rows of someone else in this user's history
    QStringList duplicateRows; // two rows for one stored recording
    bool signedIn = false;
};

struct Run {
    QString baseUrl;
    QString anonKey;
    QString audioPath;
    double audioSeconds = 0;
    int rounds = 0;
    Samples samples;
    int pending = 0;
    qint64 requests = 0;
};

double elapsedMs(const QElapsedTimer &timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

QCoro::Task<void> countEvent(std::shared_ptr<UserOutcome> outcome)
{
    ++outcome->events;
    co_return;
}

QCoro::Task<void> runUser(std::shared_ptr<Run> run, std::shared_ptr<UserOutcome> outcome)
{
    try {
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        supabase::SupabaseClient client(run->baseUrl, run->anonKey.toLatin1(), options);
        QElapsedTimer timer;
        timer.start();
        const supabase::Session session = co_await client.auth().signInWithPassword(outcome->email, password);
        run->samples.signIn.append(elapsedMs(timer));
        ++run->requests;
        outcome->signedIn = true;
        outcome->userId = session.user.id;

        RealtimeService watcher(&client.realtime());
        co_await watcher.startWatching(session.user.id.toUpper(),
                                       [outcome](std::optional<QString>) { return countEvent(outcome); });
        ++run->requests;

        TranscribeService transcriber;
        HistoryService history(nullptr, 60s);
        for (int round = 0; round < run->rounds; ++round) {
            TranscribeService::Request request;
            request.fileUrl = QUrl::fromLocalFile(run->audioPath);
            request.duration = run->audioSeconds;
            request.mode = QStringLiteral("fast");
            request.baseUrl = run->baseUrl;
            request.anonKey = run->anonKey;
            request.accessToken = session.accessToken;
            timer.restart();
            try {
                co_await transcriber.transcribe(request);
                run->samples.transcription.append(elapsedMs(timer));
                ++outcome->succeeded;
            } catch (const std::exception &error) {
                outcome->errors.append(QString::fromUtf8(error.what()));
            }
            run->requests += 3;

            timer.restart();
            const HistoryResponse page =
                co_await history.fetchHistory(run->baseUrl, run->anonKey, session.accessToken, 50, 1, std::nullopt,
                                              std::nullopt, std::nullopt, false);
            run->samples.history.append(elapsedMs(timer));
            ++run->requests;
            QSet<QString> recordings;
            outcome->duplicateRows.clear();
            for (const HistoryItem &item : page.data) {
                if (item.user_id.compare(outcome->userId, Qt::CaseInsensitive) != 0)
                    outcome->foreignRows.append(QString::number(item.id));
                const QString audio = item.audio_url.value_or(QString());
                if (!audio.isEmpty() && recordings.contains(audio))
                    outcome->duplicateRows.append(QString::number(item.id));
                recordings.insert(audio);
            }
            outcome->finalRows = page.pageInfo.totalCount;
        }
        // Inserts reach the watcher a little after the reply; give them a moment.
        for (int waited = 0; outcome->events < outcome->finalRows && waited < 5000; waited += 50)
            co_await sleepFor(50ms);
        co_await watcher.stopWatching();
    } catch (const std::exception &error) {
        outcome->errors.append(QString::fromUtf8(error.what()));
    }
    --run->pending;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<qsizetype>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values.at(std::min(index, values.size() - 1));
}

// "VmRSS" or "VmHWM" of a process, in MiB.
double memoryMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Lets the server drop closed sockets and finished work before its memory is read.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

bool makeSpeech(const QString &path, double *seconds)
{
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (flite.isEmpty() || ffmpeg.isEmpty())
        return false;
    const QString wav = path + QStringLiteral(".wav");
    if (QProcess::execute(flite, {QStringLiteral("-t"), QStringLiteral("Please add milk and bread to the list."),
                                  QStringLiteral("-o"), wav})
        != 0)
        return false;
    if (QProcess::execute(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-i"), wav, QStringLiteral("-ac"), QStringLiteral("1"),
                                   QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-c:a"),
                                   QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k"), path})
        != 0)
        return false;
    QFile file(wav);
    *seconds = static_cast<double>(file.size() - 44) / (2.0 * 8000.0); // flite: 8 kHz mono 16-bit
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    test::prepareTestHost();
    QCoreApplication app(argc, argv);
    setLogSink(quiet);
    QCommandLineParser parser;
    const QCommandLineOption usersOption(QStringLiteral("users"), QStringLiteral("Users at once."), QStringLiteral("N"),
                                         QStringLiteral("50"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per user."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption loadsOption(QStringLiteral("loads"), QStringLiteral("Whole loads run one after another."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({usersOption, roundsOption, loadsOption});
    parser.addHelpOption();
    parser.process(app);
    const int users = std::clamp(parser.value(usersOption).toInt(), 1, 500);
    auto run = std::make_shared<Run>();
    run->rounds = std::clamp(parser.value(roundsOption).toInt(), 1, 100);
    const int loads = std::clamp(parser.value(loadsOption).toInt(), 1, 10);

    QTemporaryDir dir;
    run->audioPath = dir.filePath(QStringLiteral("speech.m4a"));
    if (!dir.isValid() || !makeSpeech(run->audioPath, &run->audioSeconds)) {
        std::fprintf(stderr, "flite and ffmpeg are needed (scripts/install-deps)\n");
        return 1;
    }
    test::BackendProcess backend;
    if (!backend.start({QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                        QStringLiteral("--test-controls"), QStringLiteral("--exit-with-parent")})) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }
    run->baseUrl = backend.baseUrl();
    run->anonKey = QString::fromLatin1(backend.anonKey());

    QList<std::shared_ptr<UserOutcome>> outcomes;
    for (int i = 0; i < users; ++i) {
        auto outcome = std::make_shared<UserOutcome>();
        outcome->email = QStringLiteral("load-%1@bench.local").arg(i);
        backend.createUser(outcome->email, password);
        outcomes.append(outcome);
    }
    const qint64 pid = backend.processId();
    const double rssStart = memoryMiB(pid, "VmRSS");
    // One recognition first: the recognizer's model stays loaded, so memory after it is the
    // level the server should return to.
    {
        QFile audio(run->audioPath);
        const test::TestAccount warmUp = backend.newAccount(QStringLiteral("warm-up"));
        if (!audio.open(QIODevice::ReadOnly) || backend.transcribe(warmUp.token, audio.readAll()).status != 200) {
            std::fprintf(stderr, "the warm-up transcription failed\n");
            return 1;
        }
    }
    settle();
    const double rssWarm = memoryMiB(pid, "VmRSS");

    std::printf("%d users x %d rounds%s, %.1f s of speech per upload, local backend on loopback (data on disk)\n",
                users, run->rounds, loads > 1 ? qPrintable(QStringLiteral(" x %1 loads").arg(loads)) : "",
                run->audioSeconds);
    std::fflush(stdout);
    // Each load signs every user in again and adds its rounds; rows and events add up, so
    // the accounting below covers all loads.
    double seconds = 0;
    double rssEnd = 0;
    for (int load = 1; load <= loads; ++load) {
        QElapsedTimer wall;
        wall.start();
        run->pending = users;
        std::vector<QCoro::Task<void>> tasks;
        for (const auto &outcome : std::as_const(outcomes))
            tasks.push_back(runUser(run, outcome));
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(30min);
        while (run->pending > 0 && deadline.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += static_cast<double>(wall.elapsed()) / 1000.0;
        if (run->pending > 0) {
            std::printf("FAILED: %d users still running after 30 minutes\n", run->pending);
            return 1;
        }
        settle();
        rssEnd = memoryMiB(pid, "VmRSS");
        if (loads > 1)
            std::printf("after load %d: server RSS %.1f MiB, peak so far %.1f MiB\n", load, rssEnd,
                        memoryMiB(pid, "VmHWM"));
    }
    const double rssPeak = memoryMiB(pid, "VmHWM");
    std::printf("wall %.1f s, %lld requests, %.1f requests/s, %.2f transcriptions/s\n", seconds,
                static_cast<long long>(run->requests), static_cast<double>(run->requests) / seconds,
                static_cast<double>(run->samples.transcription.size()) / std::max(1.0, seconds));
    std::printf("latency ms        count     p50      p90      p99      max\n");
    for (const auto &[name, values] :
         {std::pair{"sign-in", &run->samples.signIn}, std::pair{"transcription", &run->samples.transcription},
          std::pair{"history page", &run->samples.history}}) {
        std::printf("%-15s %7lld %8.1f %8.1f %8.1f %8.1f\n", name, static_cast<long long>(values->size()),
                    percentile(*values, 0.5), percentile(*values, 0.9), percentile(*values, 0.99),
                    percentile(*values, 1.0));
    }
    std::printf("server RSS MiB: start %.1f, after one recognition %.1f, peak %.1f, end %.1f (end - after one "
                "recognition %+.1f; \"after\" and \"end\" read %d s after the last reply)\n",
                rssStart, rssWarm, rssPeak, rssEnd, rssEnd - rssWarm, settleMs / 1000);

    // Every upload is a row or a clear error; nobody sees another's rows or events.
    int failures = 0;
    int errors = 0;
    QMap<QString, int> errorKinds;
    for (const auto &outcome : std::as_const(outcomes)) {
        errors += static_cast<int>(outcome->errors.size());
        for (const QString &error : std::as_const(outcome->errors))
            ++errorKinds[error.left(120)];
        QStringList problems;
        if (!outcome->signedIn)
            problems << QStringLiteral("never signed in");
        // A call that failed late (a time-out) may still have stored its row; a success
        // without one, or more rows than calls, is lost or invented data.
        const qint64 calls = outcome->succeeded + outcome->errors.size();
        if (outcome->signedIn && (outcome->finalRows < outcome->succeeded || outcome->finalRows > calls))
            problems << QStringLiteral("%1 rows for %2 successful of %3 transcriptions")
                            .arg(outcome->finalRows)
                            .arg(outcome->succeeded)
                            .arg(calls);
        if (outcome->signedIn && outcome->events != outcome->finalRows)
            problems
                << QStringLiteral("%1 realtime inserts for %2 own rows").arg(outcome->events).arg(outcome->finalRows);
        if (!outcome->duplicateRows.isEmpty())
            problems << QStringLiteral("two rows for one recording: ") + outcome->duplicateRows.join(u',');
        if (!outcome->foreignRows.isEmpty())
            problems << QStringLiteral("rows of another user: ") + outcome->foreignRows.join(u',');
        if (!problems.isEmpty()) {
            ++failures;
            std::printf("FAILED %s: %s\n", qPrintable(outcome->email), qPrintable(problems.join(QStringLiteral("; "))));
        }
    }
    std::printf("transcriptions: %lld succeeded, %d ended in an error\n",
                static_cast<long long>(run->samples.transcription.size()), errors);
    for (auto it = errorKinds.cbegin(); it != errorKinds.cend(); ++it)
        std::printf("  %4d x %s\n", it.value(), qPrintable(it.key()));
    std::printf("%s\n",
                failures == 0 ? "accounting and isolation: all users consistent" : "accounting and isolation: FAILED");
    const int stopCode = backend.stop();
    if (stopCode != 0)
        std::printf("server exit code %d\n", stopCode);
    return failures == 0 ? 0 : 1;
}
