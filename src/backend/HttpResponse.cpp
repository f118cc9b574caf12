#include "backend/HttpResponse.h"

#include "backend/TransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>
#include <optional>

namespace tindrel {

QCoro::Task<HttpResponse> HttpResponse::fetch(QNetworkAccessManager *network, QNetworkRequest request,
                                              QByteArray method, QByteArray body, std::chrono::milliseconds timeout,
                                              CancellationToken token)
{
    if (token.isCancelled() || !network)
        throw CancelledError();
    const QPointer<QNetworkAccessManager> manager(network);

    // The token may be cancelled on another thread: abort on the reply's own thread, and
    // remember that it was us, since a transfer time-out ends the reply the same way.
    auto abortedByToken = std::make_shared<bool>(false);
    std::optional<CancellationToken::Registration> registration;
    const auto watchToken = [&registration, &token, abortedByToken](QNetworkReply *reply) {
        const QPointer<QNetworkReply> guard(reply);
        // Qt owns the queued call, which the analyser cannot see.
        // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
        registration = token.onCancel([guard, abortedByToken] {
            if (QNetworkReply *target = guard.data())
                QMetaObject::invokeMethod(
                    target,
                    [guard, abortedByToken] {
                        if (guard && !guard->isFinished()) {
                            *abortedByToken = true;
                            guard->abort();
                        }
                    },
                    Qt::QueuedConnection);
        });
        // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
    };
    const supabase::HttpExchange exchange = co_await supabase::HttpExchange::send(network, request, std::move(method),
                                                                                  std::move(body), timeout, watchToken);
    registration.reset();

    // Connection-level (1-99) and proxy (101-199) errors mean no complete HTTP answer, even
    // after the status line came (a connection lost mid-body); the higher codes only restate
    // the HTTP status.
    const QNetworkReply::NetworkError error = exchange.error;
    if (error == QNetworkReply::NoError || (error >= 200 && exchange.answered()))
        co_return HttpResponse{exchange.status, exchange.body, exchange.headers};
    // The manager's owner is gone: nobody waits for this answer any more.
    if (*abortedByToken || !manager)
        throw CancelledError();
    throw TransportError(error, error == QNetworkReply::OperationCanceledError);
}

} // namespace tindrel
