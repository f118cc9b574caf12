// Start-up of the real binary: time from launch to the first painted frame of the window, and
// the resident memory when idle, against a minimal Qt Widgets program that shows one empty
// window of the same size (the floor); then the memory after signing in and after ten captures
// made with the global hot keys (xdotool). Runs under an X server with a microphone
// (scripts/test-env).
//   app_startup [runs] [--startup-only]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

struct Sample {
    double startupMs = 0;
    double cpuMs = 0; // processor time of all its threads up to the first frame
    double idleRssMb = 0;
};

double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

std::optional<Sample> measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                              int idleMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    QByteArray output;
    std::optional<double> firstFrame;
    double cpuMs = 0;
    while (clock.elapsed() < 20000 && !firstFrame) {
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
        if (const qsizetype at = output.indexOf("first-frame"); at >= 0 && output.indexOf('\n', at) > at) {
            firstFrame = double(clock.nsecsElapsed()) / 1e6;
            const qsizetype end = output.indexOf('\n', at);
            cpuMs = output.mid(at + 11, end - at - 11).trimmed().toDouble();
        }
        if (process.state() != QProcess::Running)
            break;
    }
    Sample sample;
    if (firstFrame) {
        sample.startupMs = *firstFrame;
        sample.cpuMs = cpuMs;
        QThread::msleep(idleMs);
        QCoreApplication::processEvents();
        sample.idleRssMb = rssMb(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (!firstFrame) {
        std::fprintf(stderr, "%s gave no first frame:\n%s\n", qPrintable(program),
                     (output + process.readAllStandardError()).constData());
        return std::nullopt;
    }
    return sample;
}

bool xdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

struct CaptureMemory {
    double signedIn = 0;
    double afterFirstCapture = 0;
    double afterTenMore = 0;
};

// Signs the real binary in through its sign-in screen and makes captures with the global hot
// keys, as a person would: one (which loads the encoder and the audio stack), then ten more.
// Returns the resident memory after sign-in, after the first capture and after the ten, or
// nothing when the window never showed.
std::optional<CaptureMemory> measureCaptures(const QString &program, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return std::nullopt;
    const auto stop = qScopeGuard([&process] {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    });
    QProcess search;
    search.start(QStringLiteral("timeout"),
                 {QStringLiteral("30"), QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(process.processId()),
                  QStringLiteral("--name"), QStringLiteral("^Tindrel$")});
    search.waitForFinished(35000);
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    if (window.isEmpty())
        return std::nullopt;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QThread::msleep(1000);
    xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("demo@tindrel.local")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("tindrel-demo")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
    QThread::msleep(4000);
    CaptureMemory memory;
    memory.signedIn = rssMb(process.processId());
    for (int capture = 0; capture < 11; ++capture) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+r")});
        QThread::msleep(1000);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+s")});
        // Upload and transcription of a second of silence.
        QThread::msleep(2500);
        if (capture == 0) {
            QThread::msleep(2000);
            memory.afterFirstCapture = rssMb(process.processId());
        }
    }
    QThread::msleep(2000);
    memory.afterTenMore = rssMb(process.processId());
    return memory;
}

// Median of the values that are numbers (a failed launch leaves NaN in its place).
double median(QList<double> values)
{
    values.removeIf([](double value) { return std::isnan(value); });
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const bool startupOnly = argc > 2 && qstrcmp(argv[2], "--startup-only") == 0;
    const QString binDir = QStringLiteral(TINDREL_BINARY_DIR "/bin");
    const QString tindrel = binDir + QStringLiteral("/tindrel");
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/app_startup_floor");
    const QString backend = binDir + QStringLiteral("/tindrel-localbackend");

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("bundle.json"));
    QProcess server;
    server.start(backend, {QStringLiteral("--memory"), QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--write-config"), config, QStringLiteral("--seed-user"),
                           QStringLiteral("demo@tindrel.local:tindrel-demo")});
    for (int i = 0; i < 100 && !QFile::exists(config); ++i)
        QThread::msleep(50);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TINDREL_BUNDLE_INFO"), config);
    env.insert(QStringLiteral("TINDREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    // The microphone consent is given already (a person answers it once); without it the
    // first capture waits for the consent dialog and no capture records anything.
    QDir(home.path()).mkpath(QStringLiteral("config/Tindrel"));
    if (QFile settings(home.filePath(QStringLiteral("config/Tindrel/Tindrel.ini")));
        settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nmicrophoneConsent=authorized\nAppleLanguages=en\n");

    struct Row {
        const char *name;
        QString program;
        QStringList arguments;
        QList<double> startup;
        QList<double> cpu;
        QList<double> rss;
    };
    QList<Row> rows{
        {"floor (empty window)", floor, {}, {}, {}, {}},
        {"tindrel, sign-in screen", tindrel, {}, {}, {}, {}},
        {"tindrel, signed in (-uiTestingSkipAuth)", tindrel, {QStringLiteral("-uiTestingSkipAuth")}, {}, {}, {}}};
    for (int run = 0; run < runs; ++run) {
        for (Row &row : rows) {
            // Alternate within one run so that machine load falls on all rows alike.
            // A failed launch keeps its place, so that the rows' samples stay paired by run.
            const auto sample = measure(row.program, row.arguments, env, 2000);
            constexpr double none = std::numeric_limits<double>::quiet_NaN();
            row.startup.append(sample ? sample->startupMs : none);
            row.cpu.append(sample ? sample->cpuMs : none);
            row.rss.append(sample ? sample->idleRssMb : none);
        }
    }
    // Once: the session it stores would sign the next launch in by itself.
    const std::optional<CaptureMemory> captures = startupOnly ? std::nullopt : measureCaptures(tindrel, env);
    server.terminate();
    server.waitForFinished(3000);

    std::printf(
        "app_startup: %d runs, medians (launch to first painted frame; RSS 2 s after it; \"per run\": the\n"
        "  median of each run's ratio to the floor launched beside it, steadier when the machine's speed drifts)\n",
        runs);
    const double floorStartup = median(rows[0].startup);
    const double floorCpu = median(rows[0].cpu);
    const double floorRss = median(rows[0].rss);
    for (const Row &row : rows) {
        const double startup = median(row.startup);
        const double cpu = median(row.cpu);
        const double rss = median(row.rss);
        QList<double> byRun;
        for (qsizetype run = 0; run < row.startup.size(); ++run)
            byRun.append(row.startup[run] / rows[0].startup[run]);
        std::printf("  %-42s start-up %7.1f ms (%.2fx floor, per run %.2fx), processor %6.1f ms (%.2fx)  idle RSS "
                    "%6.1f MB (floor %+.1f MB)  [%lld samples]\n",
                    row.name, startup, floorStartup > 0 ? startup / floorStartup : 0.0, median(byRun), cpu,
                    floorCpu > 0 ? cpu / floorCpu : 0.0, rss, rss - floorRss,
                    static_cast<long long>(std::count_if(row.startup.cbegin(), row.startup.cend(),
                                                         [](double value) { return !std::isnan(value); })));
    }
    if (captures) {
        std::printf("  signed in through the sign-in screen: RSS %.1f MB; after the first hot-key capture %.1f MB; "
                    "after 10 more %.1f MB (growth %+.1f MB, goal <= 2 MB)\n",
                    captures->signedIn, captures->afterFirstCapture, captures->afterTenMore,
                    captures->afterTenMore - captures->afterFirstCapture);
    } else if (!startupOnly) {
        std::printf("  signing in and capturing: the window never showed\n");
    }
    return 0;
}
