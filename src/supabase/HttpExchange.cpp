#include "supabase/HttpExchange.h"

#include "supabase/SupabaseLog.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace supabase {
namespace {

// Waits until the reply finishes or is destroyed. A manager deleted under a pending reply
// deletes it without `finished`, which QCoro's own awaiter would wait for forever. That
// wake-up is queued: it happens inside the manager's destructor.
struct ReplyEnd {
    QNetworkReply *reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto woken = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::finished, [waiter, woken] {
            if (!std::exchange(*woken, true))
                waiter.resume();
        });
        QObject::connect(reply, &QObject::destroyed, [waiter, woken] {
            if (!std::exchange(*woken, true))
                QTimer::singleShot(0, [waiter] { waiter.resume(); });
        });
    }
    void await_resume() const noexcept {}
};

// What the limits below did to a reply; shared with the handlers that enforce them.
struct Limits {
    QByteArray body; // taken as it arrives, so Qt never buffers more than a little of it
    bool bodyTimedOut = false;
    bool tooLarge = false;
    // The status and headers of a redirect that was not followed (the reply is aborted).
    int refusedRedirect = 0;
    HeaderList redirectHeaders;
};

constexpr qint64 readBufferBytes = qint64{256} * 1024;

// Marks the requests whose redirects may be followed; nothing else of Qt reads it.
constexpr auto redirectsAllowedAttribute = QNetworkRequest::User;

bool sameScheme(const QUrl &a, const QUrl &b) { return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0; }

} // namespace

QString HttpExchange::transportMessage() const
{
    if (timedOut)
        return QStringLiteral("Request timed out");
    return errorString.isEmpty() ? QStringLiteral("Network error") : errorString;
}

void HttpExchange::allowRedirects(QNetworkRequest &request) { request.setAttribute(redirectsAllowedAttribute, true); }

QCoro::Task<HttpExchange> HttpExchange::send(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                                             QByteArray body, std::chrono::milliseconds timeout,
                                             StartedCallback started)
{
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    const bool followsRedirects = request.attribute(redirectsAllowedAttribute).toBool();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, followsRedirects
                                                                       ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                       : QNetworkRequest::ManualRedirectPolicy);
    if (followsRedirects)
        request.setMaximumRedirectsAllowed(maximumRedirects);
    const QUrl origin = request.url();
    QNetworkReply *raw = body.isEmpty() && (method == "GET" || method == "DELETE")
                             ? network->sendCustomRequest(request, method)
                             : network->sendCustomRequest(request, method, body);
    QPointer<QNetworkReply> reply(raw);
    const auto release = qScopeGuard([&reply] {
        if (reply)
            reply->deleteLater();
    });

    // The transfer timer restarts with every byte, so a server sending one byte a second
    // would hold the caller for ever: once the headers are in, the body gets `timeout` in all.
    // Replies are small JSON documents; a huge one is refused before it is buffered whole.
    auto limits = std::make_shared<Limits>();
    auto *bodyDeadline = new QTimer(raw);
    bodyDeadline->setSingleShot(true);
    bodyDeadline->setInterval(timeout);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, bodyDeadline, [bodyDeadline] {
        if (!bodyDeadline->isActive())
            bodyDeadline->start();
    });
    QObject::connect(bodyDeadline, &QTimer::timeout, raw, [raw, limits] {
        limits->bodyTimedOut = true;
        raw->abort();
    });
    const auto refuse = [raw, limits] {
        if (!std::exchange(limits->tooLarge, true))
            raw->abort();
    };
    // The network thread reads ahead only as far as the read buffer allows, and the body is
    // moved out of it as it comes; without both, a huge reply sits in Qt's buffers whole
    // and is copied once more when read.
    raw->setReadBufferSize(readBufferBytes);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, limits, refuse] {
        limits->body += raw->readAll();
        if (limits->body.size() > maximumReplyBytes)
            refuse();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [refuse](qint64, qint64 total) {
        if (total > maximumReplyBytes)
            refuse();
    });

    // Each hop is checked against the first URL: a chain cannot step from https to http, or
    // to a file, through an intermediate host. Only 307 and 308 keep the method and body:
    // after a 301, 302 or 303 an upload would arrive as a GET, whose answer would pass for
    // the upload's.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, limits, origin](const QUrl &target) {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if ((status == 307 || status == 308) && sameScheme(target, origin) && !target.host().isEmpty()) {
            emit raw->redirectAllowed();
            return;
        }
        limits->refusedRedirect = status >= 300 && status < 400 ? status : 300;
        limits->redirectHeaders = raw->rawHeaderPairs();
        log(u"HttpExchange", QStringLiteral("Not following a redirect (status %1)").arg(limits->refusedRedirect));
        raw->abort();
    });

    if (started)
        started(raw);
    co_await ReplyEnd{raw};

    HttpExchange result;
    if (!reply) {
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = QStringLiteral("The connection was closed before the server answered");
        co_return result;
    }
    if (limits->refusedRedirect > 0) {
        // The redirect is the answer, as for every request that follows none.
        result.status = limits->refusedRedirect;
        result.headers = std::move(limits->redirectHeaders);
        co_return result;
    }
    result.error = reply->error();
    result.errorString = reply->errorString();
    // A connection lost after the status line (or a reply cut short by the limits) is no
    // answer: its body is incomplete, and reading it as one would report a failure as a
    // garbled success.
    const bool incomplete =
        (result.error > QNetworkReply::NoError && result.error < 200) || limits->bodyTimedOut || limits->tooLarge;
    if (limits->tooLarge) {
        result.error = QNetworkReply::ProtocolFailure;
        result.errorString =
            QStringLiteral("The server's reply was larger than %1 MiB").arg(maximumReplyBytes / (qint64{1024} * 1024));
    }
    if (!incomplete) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = std::move(limits->body);
        if (reply->isOpen())
            result.body += reply->readAll();
        result.headers = reply->rawHeaderPairs();
    }
    // The transfer timer ends the reply as if it were aborted; only a `started` callback
    // could abort it otherwise, and that caller knows.
    result.timedOut =
        limits->bodyTimedOut || (!result.answered() && result.error == QNetworkReply::OperationCanceledError);
    co_return result;
}

} // namespace supabase
