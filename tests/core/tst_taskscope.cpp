// The task scope: an owner destroyed while its coroutine waits gets no callback (nothing runs
// on it after the await, under the sanitizers), and what it waited on is cancelled.
#include "backend/HttpResponse.h"
#include "core/AsyncSupport.h"
#include "core/TaskScope.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace tindrel;
using namespace std::chrono_literals;

namespace {

// An owner that waits for one thing and then writes to itself, as screens and the controller do.
class Owner : public QObject {
public:
    explicit Owner(int &callbacks) : m_callbacks(callbacks) {}

    void start(QCoro::Task<int> task) { m_scope.start(react(std::move(task))); }
    const TaskScope &scope() const { return m_scope; }
    int last() const { return m_last; }

private:
    QCoro::Task<void> react(QCoro::Task<int> task)
    {
        const Outcome<int> result = co_await m_scope.outcome(std::move(task));
        ++m_callbacks;
        m_last = result.value.value_or(-1);
    }

    int &m_callbacks;
    int m_last = 0;
    TaskScope m_scope{QStringLiteral("Owner")};
};

// A request whose answer comes when the server says so (or never).
QCoro::Task<int> request(QNetworkAccessManager *network, QUrl url, CancellationToken token)
{
    const HttpResponse reply = co_await HttpResponse::fetch(network, QNetworkRequest(url), "GET", {}, 10s, token);
    co_return reply.status;
}

// A wait nothing can cut short.
QCoro::Task<int> uncancellableWait()
{
    co_await sleepFor(200ms);
    co_return 7;
}

} // namespace

class TestTaskScope : public QObject {
    Q_OBJECT

private slots:
    void ownerGoneWhileWaitingGetsNoCallback_data()
    {
        QTest::addColumn<bool>("request");
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<int>("callbacks");
        QTest::newRow("request, owner stays") << true << false << 1;
        QTest::newRow("request, owner destroyed") << true << true << 0;
        QTest::newRow("uncancellable wait, owner stays") << false << false << 1;
        QTest::newRow("uncancellable wait, owner destroyed") << false << true << 0;
    }

    void ownerGoneWhileWaitingGetsNoCallback()
    {
        QFETCH(bool, request);
        QFETCH(bool, destroyed);
        QFETCH(int, callbacks);
        test::ScriptedHttpServer server;
        QVERIFY(server.listen());
        QNetworkAccessManager network;
        // The answer comes 300 ms late, after the owner may be gone.
        server.setFallback([](const test::RecordedRequest &) {
            test::ScriptedReply reply = test::ScriptedReply::json(200, "{}");
            reply.delay = 300ms;
            return reply;
        });

        int called = 0;
        auto owner = std::make_unique<Owner>(called);
        owner->start(request ? ::request(&network, QUrl(server.url(QStringLiteral("/slow"))), owner->scope().token())
                             : uncancellableWait());
        if (request)
            QTRY_COMPARE(server.requests().size(), 1);
        if (destroyed)
            owner.reset();
        QTest::qWait(600);
        QCOMPARE(called, callbacks);
        if (!destroyed)
            QCOMPARE(owner->last(), request ? 200 : 7);
    }

    void guardThrowsCancelledOnceTheScopeEnded()
    {
        auto scope = std::make_unique<TaskScope>(QStringLiteral("Test"));
        QCoro::Task<int> guarded = scope->guard(uncancellableWait());
        scope.reset();
        const auto outcome = test::run(std::move(guarded));
        QCOMPARE(test::errorText(outcome), QStringLiteral("cancelled"));
    }
};

TINDREL_TEST_MAIN(TestTaskScope)
#include "tst_taskscope.moc"
