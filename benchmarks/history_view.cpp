// The history workspace through the real widgets against the local backend, with 10k records
// for the user: from clicking the History tab in the sidebar to the first page painted, and
// from typing a keyword (then Apply) to the filtered page painted; 5 runs each, medians
// (goals: 150 ms and 200 ms on loopback). Then a full page of the longest texts at the
// largest history font, scrolled top to bottom and back by wheel steps: the longest time the
// main thread went without running a 1 ms probe timer (goal: never above 16 ms). Run inside
// the test desktop:
//   scripts/test-env build/release/benchmarks/history_view [runs=5]
#include "CaptureFixture.h"
#include "support/MainThreadStallProbe.h"

#include "core/Localizer.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "ui/HistoryView.h"
#include "ui/MainTabView.h"
#include "ui/WrappedTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tindrel;
using namespace tindrel::test;
using namespace std::chrono_literals;

namespace {

void quiet(const QString &) {}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString list(const QList<double> &values)
{
    QStringList parts;
    for (const double value : values)
        parts << QString::number(value, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

void spinUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // Block for events, woken every 5 ms, rather than spinning a core the backend needs.
    QTimer tick;
    tick.start(5);
    while (!done() && timer.elapsed() < timeout.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// CPU time this thread has used, in milliseconds: unlike the wall clock, other processes on
// the same cores do not count.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void settle(std::chrono::milliseconds time)
{
    spinUntil([] { return false; }, time);
}

// Notes when a row text matching the wanted one has been painted and its frame finished: the
// paint event is seen on the way in, and a zero timer posted from there runs once the
// window's whole repaint (and its flush) is over.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer &clock) : m_clock(clock) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

    void arm(QString needle)
    {
        m_needle = std::move(needle);
        m_seenPaint = false;
        m_paintedAt.reset();
    }
    const std::optional<qint64> &paintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_seenPaint || watched->objectName() != u"historyRowText")
            return false;
        const auto *label = qobject_cast<WrappedTextView *>(watched);
        if (!label || !label->text().contains(m_needle))
            return false;
        m_seenPaint = true;
        QTimer::singleShot(0, this, [this] { m_paintedAt = m_clock.nsecsElapsed(); });
        return false;
    }

private:
    const QElapsedTimer &m_clock;
    QString m_needle;
    bool m_seenPaint = false;
    std::optional<qint64> m_paintedAt;
};

// Milliseconds from `since` (on the watch's clock) until the watched text was painted.
double waitForPaint(const PaintWatch &watch, qint64 since, const char *what)
{
    spinUntil([&] { return watch.paintedAt().has_value(); }, 20s);
    const std::optional<qint64> paintedAt = watch.paintedAt();
    if (!paintedAt)
        qFatal("%s was not painted", what);
    return double(*paintedAt - since) / 1e6;
}

// One text in a hundred contains "zebra": the keyword finds 1 % of the rows.
QJsonArray phrases()
{
    QJsonArray texts;
    for (int i = 0; i < 100; ++i)
        texts.append(i == 42 ? QStringLiteral("the zebra crossed the road")
                             : QStringLiteral("note %1 about the weekly plan").arg(i));
    return texts;
}

// About what two minutes of fast speech (the longest capture) give: some 3,000 characters in
// long sentences.
QString longestText(int seed)
{
    static const QStringList words{"quarterly", "planning", "meeting",   "notes",       "regarding",
                                   "the",       "northern", "warehouse", "budget",      "and",
                                   "shipping",  "schedule", "questions", "raised",      "by",
                                   "finance",   "team",     "during",    "yesterday's", "review"};
    QString text;
    auto state = quint32(seed) + 1;
    while (text.size() < 3000) {
        state = state * 1103515245U + 12345U;
        text += words.at(qsizetype((state >> 16) % quint32(words.size())));
        text += (state >> 8) % 17 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

QCoro::Task<QString> userIdOf(supabase::SupabaseClient *client)
{
    const supabase::Session session = co_await client->auth().fetchCurrentSession();
    co_return session.user.id;
}

// The signed-in window of one account, its History workspace over the account's own client.
struct Window {
    explicit Window(CaptureFixture &account)
        : history(&account.client->functions(), 30s), realtime(&account.client->realtime())
    {
        CaptureActions actions;
        actions.meterProvider = [] { return std::optional<float>(); };
        supabase::SupabaseClient *client = account.client.get();
        tabs = std::make_unique<MainTabView>(
            *account.state, actions, [] {}, [](const QUrl &) {},
            [this, &account, client](MainTabView::Tab tab, QWidget *parent) -> QWidget * {
                if (tab != MainTabView::Tab::history)
                    return nullptr;
                return new HistoryView(
                    *account.state,
                    HistoryViewModel::Dependencies{&history, &realtime, [client] { return userIdOf(client); }, false},
                    parent);
            });
        tabs->resize(1180, 820);
        tabs->show();
        spinUntil([&] { return tabs->isVisible(); }, 5s);
        settle(300ms);
    }
    ~Window()
    {
        tabs->select(MainTabView::Tab::home);
        // The live watch of the last History view ends before its watcher goes.
        spinUntil([&] { return realtime.channel() == nullptr; }, 10s);
        tabs.reset();
    }

    QAbstractButton *row(const char *name) const
    {
        return tabs->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    HistoryView *view() const { return qobject_cast<HistoryView *>(tabs->currentWorkspace()); }
    void click(QAbstractButton *button) const { QTest::mouseClick(button, Qt::LeftButton); }

    HistoryService history;
    RealtimeService realtime;
    std::unique_ptr<MainTabView> tabs;
};

} // namespace

int main(int argc, char *argv[])
{
    prepareTestHost();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Localizer::setLanguage(QStringLiteral("en"));
    setLogSink(quiet);

    BackendProcess backend({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                            QStringLiteral("--password-iterations"), QStringLiteral("1000")});
    if (!backend.start()) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }

    // 10k records over the last year, the newest ten with stored audio (so the first page
    // carries its players).
    CaptureFixture user(backend, QStringLiteral("history-view@bench.local"));
    if (!user.signIn())
        qFatal("sign-in failed");
    const qint64 count = 10'000;
    const QJsonObject seeded = backend.control(
        "POST", QStringLiteral("/transcriptions"),
        {{"email", user.email},
         {"generate", QJsonObject{{"count", count},
                                  {"first_at", QDateTime::currentDateTimeUtc().addDays(-365).toString(Qt::ISODate)},
                                  {"step_seconds", 365LL * 86400 / count},
                                  {"texts", phrases()}}}});
    if (seeded.value("inserted").toInteger() != count)
        qFatal("seeding failed");
    for (int i = 0; i < 10; ++i)
        if (backend
                .transcribe(user.state->accessToken().toUtf8(), QByteArray(4096, char('a' + i)),
                            QStringLiteral("recent dictation %1 with stored audio").arg(i))
                .status
            != 200)
            qFatal("storing a recording failed");
    user.state->setHistoryPageSize(10);
    user.state->setHistoryFontSize(13);

    QElapsedTimer clock;
    clock.start();
    PaintWatch watch(clock);
    QList<double> firstPage;
    QList<double> filtered;
    {
        Window window(user);
        for (int run = 0; run < runs; ++run) {
            window.click(window.row("home_nav_button"));
            settle(300ms);
            watch.arm(QStringLiteral("recent dictation 9"));
            const qint64 clicked = clock.nsecsElapsed();
            window.click(window.row("history_nav_button"));
            firstPage << waitForPaint(watch, clicked, "the first page");
            settle(300ms);

            HistoryView *view = window.view();
            window.click(view->findChild<QAbstractButton *>(QStringLiteral("historyFilterToggle")));
            settle(200ms);
            auto *keyword = view->findChild<QLineEdit *>(QStringLiteral("historyKeywordField"));
            keyword->setFocus();
            watch.arm(QStringLiteral("zebra"));
            const qint64 typing = clock.nsecsElapsed();
            QTest::keyClicks(keyword, QStringLiteral("zebra"));
            window.click(view->findChild<QAbstractButton *>(QStringLiteral("historyApplyButton")));
            filtered << waitForPaint(watch, typing, "the filtered page");
            settle(300ms);
        }
    }
    std::printf("History tab -> first page painted (10k records, page of 10): median %.1f ms [%s] (goal: <= 150 ms)\n",
                median(firstPage), qPrintable(list(firstPage)));
    std::printf("keyword typed + Apply -> filtered page painted: median %.1f ms [%s] (goal: <= 200 ms)\n",
                median(filtered), qPrintable(list(filtered)));
    std::fflush(stdout);

    // A full page (50) of the longest texts at the largest font, scrolled by wheel steps of
    // three lines at about 60 steps a second, down to the end and back up.
    CaptureFixture reader(backend, QStringLiteral("history-long@bench.local"));
    if (!reader.signIn())
        qFatal("sign-in failed");
    QJsonArray rows;
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-2);
    for (int i = 0; i < 50; ++i)
        rows.append(QJsonObject{{"created_at", first.addSecs(60LL * i).toString(Qt::ISODate)},
                                {"text", longestText(i)},
                                {"duration", 120},
                                {"file_size", 1'900'000}});
    backend.control("POST", QStringLiteral("/transcriptions"), {{"email", reader.email}, {"rows", rows}});
    reader.state->setHistoryPageSize(50);
    reader.state->setHistoryFontSize(24);
    QList<double> longestBlocks;
    QList<double> pageBuilds;
    QList<double> steps;
    QList<double> stepCpu;
    QList<double> idleBlocks;
    {
        Window window(reader);
        MainThreadStallProbe probe;
        for (int run = 0; run < runs; ++run) {
            window.click(window.row("home_nav_button"));
            settle(300ms);
            watch.arm(longestText(49).left(40));
            probe.start();
            window.click(window.row("history_nav_button"));
            spinUntil([&] { return watch.paintedAt().has_value(); }, 20s);
            settle(100ms);
            pageBuilds << probe.stop();
            if (!watch.paintedAt())
                qFatal("the page of long texts was not painted");

            auto *scroll = window.view()->findChild<QScrollArea *>(QStringLiteral("history_root"));
            QScrollBar *bar = scroll->verticalScrollBar();
            QWidget *viewport = scroll->viewport();
            const QPoint inside(viewport->width() / 2, viewport->height() / 2);
            // What the machine alone does to the probe (other processes on the same cores).
            probe.start();
            settle(2s);
            idleBlocks << probe.stop();

            int wheelSteps = 0;
            double longestStep = 0;
            probe.start();
            for (const int direction : {-1, 1}) {
                while (direction < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum()) {
                    const double before = threadCpuMs();
                    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, direction * 120),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(viewport, &wheel);
                    ++wheelSteps;
                    settle(16ms);
                    longestStep = std::max(longestStep, threadCpuMs() - before);
                }
            }
            longestBlocks << probe.stop();
            stepCpu << longestStep;
            steps << wheelSteps;
        }
    }
    std::printf("page of 50 texts of 3,000 characters at 24 pt, scrolled by %.0f wheel steps a run (goal: the main "
                "thread never blocked above 16 ms):\n",
                median(steps));
    std::printf("  longest main-thread CPU time of one step (scroll + repaint): median %.1f ms, worst %.1f ms [%s]\n",
                median(stepCpu), *std::max_element(stepCpu.begin(), stepCpu.end()), qPrintable(list(stepCpu)));
    std::printf("  longest wall-clock block seen by a 1 ms timer: median %.1f ms, worst %.1f ms [%s]\n",
                median(longestBlocks), *std::max_element(longestBlocks.begin(), longestBlocks.end()),
                qPrintable(list(longestBlocks)));
    std::printf("  (the same timer over 2 s without scrolling, the machine's own noise: median %.1f ms [%s])\n",
                median(idleBlocks), qPrintable(list(idleBlocks)));
    std::printf("  (for comparison, building and painting that page: longest block median %.1f ms [%s])\n",
                median(pageBuilds), qPrintable(list(pageBuilds)));
    return 0;
}
