// The history and statistics services against the local backend with 1k, 10k and 100k
// records for one user (and as many for another): the first history page, a keyword search
// and "statistics all with trends", each the median of 21 calls through the client, with the
// growth from 1k to 100k (goal: under 3x, and statistics at 100k under 150 ms). Then the
// realtime latency from a row's insert to the watcher's notice (median of 20; goal 100 ms).
//
// The backend runs in its own process (in memory); rows are seeded through its test
// controls, spread over the last year.
#include "core/Log.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "history/StatisticsService.h"
#include "supabase/SupabaseClient.h"
#include "support/TestSupport.h"

#include "supabase/MemorySessionStorage.h"
#include "support/BackendProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

using namespace tindrel;
using namespace std::chrono_literals;

namespace {

// Timed calls per figure, after one uncounted warm-up. The odd count makes the median a single
// middle sample.
constexpr int callsPerFigure = 21;
constexpr int realtimeSamples = 20;
// One password for every account the benchmark creates.
const QString password = QStringLiteral("bench-password-1");

// Log sink that drops every message, so only the result lines reach the output.
void quiet(const QString &) {}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The client is kept with the account so its session stays usable for realtime. The token and user
// id come from that session.
struct Account {
    QString email;
    std::unique_ptr<supabase::SupabaseClient> client;
    QString token;
    QString userId;
};

// Creates the user through the backend's test controls, then signs in with a new client. The
// session is held only in memory and is not refreshed automatically, and the sign-in waits up to
// 60 s.
Account signIn(tindrel::test::BackendProcess &backend, const QString &email)
{
    backend.control("POST", "/users", {{"email", email}, {"password", password}});
    supabase::SupabaseClientOptions options;
    options.auth.storage = std::make_shared<MemorySessionStorage>();
    options.auth.autoRefreshToken = false;
    Account account;
    account.email = email;
    account.client = std::make_unique<supabase::SupabaseClient>(backend.baseUrl(), backend.anonKey(), options);
    const supabase::Session session = test::run(account.client->auth().signInWithPassword(email, password), 60s).get();
    account.token = session.accessToken;
    // Stored upper-cased; this is the form later passed to startWatching.
    account.userId = session.user.id.toUpper();
    return account;
}

// One text in a hundred contains "zebra": a search finds 1 % of the rows.
QJsonArray phrases()
{
    // Only index 42 of the 100 texts holds the search word.
    QJsonArray texts;
    for (int i = 0; i < 100; ++i)
        texts.append(i == 42 ? QStringLiteral("the zebra crossed the road")
                             : QStringLiteral("note %1 about the weekly plan").arg(i));
    return texts;
}

void seed(tindrel::test::BackendProcess &backend, const Account &account, qint64 count)
{
    const QDateTime yearAgo = QDateTime::currentDateTimeUtc().addDays(-365);
    // Spreads the rows evenly over the past year: 365 × 86400 = 31,536,000 s, so 1,000 rows are
    // 31,536 s apart and 100,000 rows 315 s apart. The step is never below 1 s.
    const qint64 step = std::max<qint64>(1, 365LL * 86400 / count);
    const QJsonObject reply =
        backend.control("POST", "/transcriptions",
                        {{"email", account.email},
                         {"generate", QJsonObject{{"count", count},
                                                  {"first_at", yearAgo.toString(Qt::ISODateWithMs)},
                                                  {"step_seconds", step},
                                                  {"texts", phrases()}}}});
    // Aborts unless the backend reports exactly `count` inserted rows.
    if (reply.value("inserted").toInteger() != count)
        qFatal("seeding failed");
}

struct Timing {
    double median = 0;
    double fastest = 0;
};

// The median, and the fastest call (the figure least disturbed by other work on the machine).
template<typename Call>
Timing timeCalls(Call call)
{
    // The warm-up call goes untimed, so the first request's one-off costs stay out of the samples.
    call(); // warm-up
    QList<double> samples;
    for (int i = 0; i < callsPerFigure; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        samples.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // samples always holds callsPerFigure entries here, so min_element has a value to return.
    return {median(samples), *std::min_element(samples.begin(), samples.end())};
}

struct Figures {
    Timing firstPage;
    Timing keyword;
    Timing statistics;
};

// Records the moment of each realtime notice on the shared clock. Both values are shared pointers
// so the watcher's handler can keep them alive.
QCoro::Task<void> noteArrival(std::shared_ptr<QList<qint64>> arrivals, std::shared_ptr<QElapsedTimer> clock)
{
    arrivals->append(clock->nsecsElapsed());
    co_return;
}

} // namespace

int main(int argc, char *argv[])
{
    test::prepareTestHost();
    QCoreApplication app(argc, argv);
    setLogSink(quiet);

    tindrel::test::BackendProcess backend;
    // In-memory storage with test controls. The low password-iterations value keeps sign-ins
    // cheap.
    if (!backend.start({"--memory", "--test-controls", "--password-iterations", "1000"})) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }
    const QString base = backend.baseUrl();
    HistoryService history(nullptr, 60s);
    StatisticsService statistics(60s);

    const QList<qint64> sizes{1'000, 10'000, 100'000};
    QList<Figures> results;
    std::printf("ms, median (fastest) of %d calls\nrecords  first page      keyword         statistics all+trends\n",
                callsPerFigure);
    for (const qint64 size : sizes) {
        // Each size gets two fresh accounts, named after the size. The second is seeded with as
        // many rows, so the user's queries run beside an equal amount of another account's data.
        Account user = signIn(backend, QStringLiteral("user-%1@bench.local").arg(size));
        Account other = signIn(backend, QStringLiteral("other-%1@bench.local").arg(size));
        QElapsedTimer seeding;
        seeding.start();
        seed(backend, user, size);
        seed(backend, other, size);
        // Seeding time covers both accounts, hence the "2x" in the line printed below.
        const double seedSeconds = static_cast<double>(seeding.elapsed()) / 1000.0;

        Figures f;
        f.firstPage = timeCalls([&] {
            const auto r =
                test::run(history.fetchHistory(base, backend.anonKey(), user.token, 20, 1, {}, {}, {}, false));
            // Aborts unless a full page of 20 arrives. Every size seeds at least 1,000 rows, so a
            // full page always exists.
            if (r.error || r.value->data.size() != 20)
                qFatal("first page failed");
        });
        qint64 matches = 0;
        f.keyword = timeCalls([&] {
            const auto r = test::run(history.fetchHistory(base, backend.anonKey(), user.token, 20, 1,
                                                          QStringLiteral("zebra"), {}, {}, false));
            if (r.error)
                qFatal("keyword search failed");
            // Keeps the total count of keyword matches from the last timed call, for the printed
            // line.
            matches = r.value->pageInfo.totalCount;
        });
        qint64 days = 0;
        f.statistics = timeCalls([&] {
            const auto r =
                test::run(statistics.fetchStatistics(base, backend.anonKey(), user.token, TimeRange::all, true));
            // The total must equal the user's own seeded count, so the other account's rows do not
            // leak into the statistics.
            if (r.error || r.value->statistics.totalTranscriptions != size)
                qFatal("statistics failed");
            days = r.value->trends ? r.value->trends->size() : 0;
        });
        results.append(f);
        std::printf("%7lld  %6.2f (%5.2f)  %6.2f (%5.2f)  %6.2f (%5.2f)   seeded 2x%lld in %.1f s; %lld matches; "
                    "%lld trend days\n",
                    static_cast<long long>(size), f.firstPage.median, f.firstPage.fastest, f.keyword.median,
                    f.keyword.fastest, f.statistics.median, f.statistics.fastest, static_cast<long long>(size),
                    seedSeconds, static_cast<long long>(matches), static_cast<long long>(days));
        // Flushes so each size's line shows before the next, slower, seeding begins.
        std::fflush(stdout);
    }
    const Figures &small = results.first();
    const Figures &large = results.last();
    // Prints growth twice, once for the medians and once for the fastest calls, choosing the field
    // through a pointer to member. For example, 2 ms at 1k and 5 ms at 100k gives 2.50x.
    for (const auto &[name, pick] : {std::pair{"median", &Timing::median}, std::pair{"fastest", &Timing::fastest}}) {
        std::printf("growth 1k -> 100k (%s): first page %.2fx, keyword %.2fx, statistics %.2fx (goal: each < 3x)\n",
                    name, large.firstPage.*pick / small.firstPage.*pick, large.keyword.*pick / small.keyword.*pick,
                    large.statistics.*pick / small.statistics.*pick);
    }
    std::printf("statistics all+trends at 100k: median %.2f ms (goal: < 150 ms)\n", large.statistics.median);

    // Realtime: a row inserted for the watched user, until the watcher's handler runs.
    Account watched = signIn(backend, QStringLiteral("watched@bench.local"));
    RealtimeService watcher(&watched.client->realtime());
    auto arrivals = std::make_shared<QList<qint64>>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The handler ignores its argument and only records the arrival time.
    test::run(watcher.startWatching(
        watched.userId, [arrivals, clock](std::optional<QString>) { return noteArrival(arrivals, clock); }));
    QList<double> latencies;
    for (int i = 0; i < realtimeSamples; ++i) {
        // The arrival count before the insert shows when this insert's notice has come.
        const qint64 before = arrivals->size();
        const qint64 sent = clock->nsecsElapsed();
        backend.control("POST", "/transcriptions",
                        {{"email", watched.email},
                         {"rows", QJsonArray{QJsonObject{
                                      {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                      {"text", "live"}}}}});
        QElapsedTimer wait;
        wait.start();
        // Waits in steps of up to 10 ms for events, so the watcher's notice can be delivered. It
        // gives up after 5 s.
        while (arrivals->size() == before && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (arrivals->size() == before)
            qFatal("no realtime notice within 5 s");
        // Measured from before the control request was sent, so each latency includes that
        // request's own round trip.
        latencies.append(static_cast<double>(arrivals->last() - sent) / 1e6);
    }
    test::run(watcher.stopWatching());
    std::printf("realtime insert -> watcher notice: median %.2f ms, max %.2f ms over %d inserts (goal: <= 100 ms)\n",
                median(latencies), *std::max_element(latencies.begin(), latencies.end()), realtimeSamples);
    return 0;
}
