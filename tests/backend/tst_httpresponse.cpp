// The one reply path of hand-built requests: answers of any status, the failures without an
// answer, abort versus time-out, and a manager deleted under a pending reply.
#include "backend/HttpResponse.h"
#include "backend/TransportError.h"
#include "core/Localizer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QNetworkAccessManager>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::RecordedRequest;
using tindrel::test::ScriptedHttpServer;
using tindrel::test::ScriptedReply;

namespace {

// A presigned-looking URL: its query must never reach an error text.
const QString secretQuery = QStringLiteral("?token=secret-upload-token");

// Rethrows the stored exception so its text can be searched. A TransportError gives its
// description() and what() joined by a space, so one check covers both texts; any other
// std::exception gives only what().
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        return transport.description() + u' ' + QString::fromUtf8(transport.what());
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
}

} // namespace

// Each test gets a fresh listening ScriptedHttpServer from init() and loses it in cleanup().
// Requests are sent through a QNetworkAccessManager local to the test.
class TestHttpResponse : public QObject {
    Q_OBJECT

    ScriptedHttpServer *m_server = nullptr;

    // Every request to the scripted server carries secretQuery. That lets the failure tests check
    // that no error text repeats the URL's query.
    QNetworkRequest requestFor(const QByteArray &path) const
    {
        return QNetworkRequest(QUrl(m_server->url(QString::fromLatin1(path) + secretQuery)));
    }

private slots:
    void initTestCase() { Localizer::setLanguage(QStringLiteral("none")); }

    void init()
    {
        // A server that cannot listen fails init(), so the test body is skipped instead of sending
        // to a dead port.
        m_server = new ScriptedHttpServer;
        QVERIFY(m_server->listen());
    }

    void cleanup() { delete m_server; }

    // Every status is an answer with its body and headers; the caller judges it.
    void answersOfEveryStatus_data()
    {
        // Each row gives a status and whether succeeded() should call it a success: 2xx rows
        // succeed, and 401, 413 and 503 do not, yet all of them still come back as answers.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("413") << 413 << false;
        QTest::newRow("503") << 503 << false;
    }
    void answersOfEveryStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        // A 204 carries no content, so its row sends an empty body. The other rows send a small
        // JSON body, which must come back byte for byte.
        const QByteArray body = status == 204 ? QByteArray() : QByteArray("{\"message\":\"m\"}");
        m_server->enqueue("/f", ScriptedReply::json(status, body, {{"X-Request-ID", "req-7"}}));
        QNetworkAccessManager network;
        // outcome.get() returns the HttpResponse or rethrows whatever the fetch failed with.
        const auto outcome = test::run(HttpResponse::fetch(&network, requestFor("/f"), "PUT", "payload", 5s));
        const HttpResponse response = outcome.get();
        QCOMPARE(response.status, status);
        QCOMPARE(response.succeeded(), succeeded);
        QCOMPARE(response.body, body);
        // The header was sent as "X-Request-ID" and is found as "x-request-id", so lookup ignores
        // case. An absent header reads as an empty QByteArray rather than failing.
        QCOMPARE(response.header("x-request-id"), QByteArray("req-7"));
        QCOMPARE(response.header("X-Missing"), QByteArray());
        // value(0) yields a default RecordedRequest when nothing was recorded, so a missing
        // request fails the comparisons instead of indexing out of range.
        const RecordedRequest sent = m_server->requests("/f").value(0);
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.body, QByteArray("payload"));
    }

    // No answer: our own text, never the URL; a time-out is told apart from a lost connection.
    void failuresWithoutAnAnswer_data()
    {
        // Each row pairs a scripted failure with the QNetworkReply error code expected and whether
        // it must read as a time-out. Both rows must count as connectivity failures.
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("timedOut");
        // The server never answers, the 300 ms limit aborts the reply, and Qt reports an abort as
        // OperationCanceledError. timedOut() must still be true, which is how a time-out is told
        // apart from a cancellation.
        QTest::newRow("server stops answering")
            << ScriptedReply::neverAnswer() << int(QNetworkReply::OperationCanceledError) << true;
        QTest::newRow("connection dropped")
            << ScriptedReply::dropConnection() << int(QNetworkReply::RemoteHostClosedError) << false;
    }
    void failuresWithoutAnAnswer()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, code);
        QFETCH(bool, timedOut);
        // The responder returns the same scripted reply for every request to /f.
        m_server->setResponder("/f", [reply](const RecordedRequest &) { return reply; });
        QNetworkAccessManager network;
        const auto outcome = test::run(HttpResponse::fetch(&network, requestFor("/f"), "POST", "{}", 300ms));
        // get() must throw a TransportError. A returned answer reaches QFAIL, and any other
        // exception type escapes and fails the test.
        try {
            outcome.get();
            QFAIL("an answer came");
        } catch (const TransportError &error) {
            QCOMPARE(int(error.code()), code);
            QCOMPARE(error.timedOut(), timedOut);
            QVERIFY(error.isConnectivityFailure());
        }
        const QString text = failureText(outcome.error);
        // Neither the query nor the server's host may appear, in either the description or what().
        QVERIFY2(!text.contains(u"secret") && !text.contains(u"127.0.0.1"), qPrintable(text));
    }

    // Reads the port, then deletes the server so nothing listens there, and requests that port
    // with the query attached. The request fails with no answer at all.
    void cannotConnect()
    {
        QNetworkAccessManager network;
        const quint16 port = m_server->port();
        delete m_server;
        m_server = nullptr;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port) + secretQuery));
        const auto outcome = test::run(HttpResponse::fetch(&network, request, "GET", {}, 5s));
        QVERIFY_THROWS_EXCEPTION(TransportError, outcome.get());
        QVERIFY(!failureText(outcome.error).contains(u"secret"));
        // Restores a server object for cleanup() to delete.
        m_server = new ScriptedHttpServer;
    }

    // Cancelling aborts the pending reply at once and reads as cancelled, not as a time-out;
    // a token cancelled beforehand sends nothing.
    void cancellation_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("during the request") << false;
        QTest::newRow("before the request") << true;
    }
    // In the "during" row the responder records the request, cancels the token and never answers.
    // The fetch can end only by reacting to the token.
    void cancellation()
    {
        QFETCH(bool, before);
        // The responder's copy of the token cancels the same fetch, so copies of a
        // CancellationToken share one cancelled state.
        CancellationToken token;
        if (before)
            token.cancel();
        m_server->setResponder("/f", [token](const RecordedRequest &) {
            token.cancel();
            return ScriptedReply::neverAnswer();
        });
        QNetworkAccessManager network;
        // The fetch's limit is 10 s but the wait gives up after 5 s. outcome.finished therefore
        // proves the cancellation, not the time-out, ended the request.
        const auto outcome = test::run(HttpResponse::fetch(&network, requestFor("/f"), "POST", "{}", 10s, token), 5s);
        QVERIFY(outcome.finished);
        QVERIFY_THROWS_EXCEPTION(CancelledError, outcome.get());
        // A token cancelled beforehand sends nothing, so the server records 0 requests. Cancelling
        // during the request leaves exactly 1.
        QCOMPARE(m_server->requests("/f").size(), before ? 0 : 1);
    }

    // A redirect would carry a request's credentials to whatever it names: it is the answer,
    // unless the request was marked (the credential-free upload), which follows it within its
    // scheme and a few hops, and answers the 3xx where it would leave the scheme.
    void redirects_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("target"); // "{elsewhere}" stands for a second server
        QTest::addColumn<int>("redirect");
        QTest::addColumn<bool>("followed");
        // The target carries a query so that an unfollowed Location can be compared whole.
        const QString elsewhere = QStringLiteral("{elsewhere}/g?x=1");
        // Unmarked rows answer the 3xx as is, whatever the target, even when it is the same
        // server.
        QTest::newRow("API call, 307 elsewhere") << false << elsewhere << 307 << false;
        QTest::newRow("API call, 302 to the same server") << false << QStringLiteral("/f2") << 302 << false;
        QTest::newRow("API call, 308 to https") << false << QStringLiteral("https://127.0.0.1:1/g") << 308 << false;
        // 307 and 308 keep the method and body, so a marked upload follows them to another server.
        QTest::newRow("upload, 307 elsewhere") << true << elsewhere << 307 << true;
        QTest::newRow("upload, 308 elsewhere") << true << elsewhere << 308 << true;
        // Followed, a 301, 302 or 303 turns the upload into a GET, whose answer passes for its.
        QTest::newRow("upload, 301 elsewhere") << true << elsewhere << 301 << false;
        QTest::newRow("upload, 303 elsewhere") << true << elsewhere << 303 << false;
        // The file row must neither be followed nor write the file checked at the end. The https
        // row would leave the http scheme.
        QTest::newRow("upload, 307 to a file")
            << true << QStringLiteral("file:///tmp/tindrel-redirected") << 307 << false;
        QTest::newRow("upload, 307 to https") << true << QStringLiteral("https://127.0.0.1:1/g") << 307 << false;
    }
    void redirects()
    {
        QFETCH(bool, marked);
        QFETCH(QString, target);
        QFETCH(int, redirect);
        QFETCH(bool, followed);
        // A second server that answers 200 to any path, so a followed redirect shows up as a
        // request there.
        ScriptedHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setFallback([](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
        const QString location = QString(target).replace(QStringLiteral("{elsewhere}"), elsewhere.url());
        // /f answers the redirect once; any later request to m_server, such as /f2, gets 200. The
        // count check below therefore catches a same-server follow as a second request.
        m_server->enqueue("/f", ScriptedReply::json(redirect, "{}", {{"Location", location.toUtf8()}}));
        m_server->setFallback([](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });

        QNetworkRequest request = requestFor("/f");
        // This is the credential that following an unmarked redirect would carry to the target.
        request.setRawHeader("Authorization", "Bearer user-token");
        if (marked)
            supabase::HttpExchange::allowRedirects(request);
        QNetworkAccessManager network;
        const HttpResponse response = test::run(HttpResponse::fetch(&network, request, "PUT", "recording", 5s)).get();
        // Followed: the second server's 200 is the answer. Not followed: the 3xx itself is the
        // answer.
        QCOMPARE(response.status, followed ? 200 : redirect);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(elsewhere.requests().size(), followed ? 1 : 0);
        if (followed) {
            QCOMPARE(elsewhere.requests().first().method, QByteArray("PUT"));
            QCOMPARE(elsewhere.requests().first().body, QByteArray("recording"));
        } else {
            // An unfollowed redirect is handed back with its Location intact, so the caller can
            // see where it pointed.
            QCOMPARE(response.header("Location"), location.toUtf8());
        }
        // Checked in every row, not only the file row.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/tindrel-redirected")));
    }

    // A marked request stops after a few hops of a loop.
    void redirectLoopEnds()
    {
        // Every request gets a 307 back to /again on the same server, so following never reaches
        // an end.
        m_server->setFallback([this](const RecordedRequest &) {
            return ScriptedReply::json(307, "{}", {{"Location", m_server->url(QStringLiteral("/again")).toUtf8()}});
        });
        QNetworkRequest request = requestFor("/f");
        supabase::HttpExchange::allowRedirects(request);
        QNetworkAccessManager network;
        const auto outcome = test::run(HttpResponse::fetch(&network, request, "PUT", "recording", 5s));
        QVERIFY(outcome.finished);
        // The loop may end either in an error or in a last 3xx taken as the answer; either way it
        // is not a success.
        QVERIFY(outcome.error || !outcome.value->succeeded());
        const auto requests = m_server->requests().size();
        // More than one request proves the marked request followed at least once. The bound is
        // maximumRedirects hops plus the first request.
        QVERIFY2(requests > 1 && requests <= supabase::HttpExchange::maximumRedirects + 1,
                 qPrintable(QString::number(requests)));
    }

    // Deleting the manager deletes its pending replies without `finished`: the wait must end.
    void managerDeletedUnderAPendingReply()
    {
        // On the heap because the responder deletes it.
        auto *network = new QNetworkAccessManager;
        m_server->setResponder("/f", [network](const RecordedRequest &) {
            // Deleted from the event loop after the request has arrived, while its reply is still
            // pending, so no finished signal ever comes.
            QTimer::singleShot(0, [network] { delete network; });
            return ScriptedReply::neverAnswer();
        });
        // The 5 s wait is shorter than the 10 s limit, so only the deletion can end the request in
        // time.
        const auto outcome = test::run(HttpResponse::fetch(network, requestFor("/f"), "GET", {}, 10s), 5s);
        QVERIFY2(outcome.finished, "the wait never ended");
        QVERIFY_THROWS_EXCEPTION(CancelledError, outcome.get());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestHttpResponse)
#include "tst_httpresponse.moc"
