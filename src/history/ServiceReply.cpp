/*
 * Sends one request through HttpExchange and turns the result into a ServiceReply, throwing
 * TransportError when no HTTP answer came.
 */
#include "history/ServiceReply.h"

#include "backend/TransportError.h"
#include "supabase/HttpExchange.h"

namespace tindrel {

QCoro::Task<ServiceReply> ServiceReply::send(QNetworkAccessManager *session, QNetworkRequest request, QByteArray method,
                                             QByteArray body, std::chrono::milliseconds timeout)
{
    const supabase::HttpExchange exchange =
        co_await supabase::HttpExchange::send(session, std::move(request), std::move(method), std::move(body), timeout);
    // An exchange with no answer and no network error still returns, with status -1.
    if (!exchange.answered() && exchange.error != QNetworkReply::NoError)
        throw TransportError(exchange.error, exchange.timedOut);
    ServiceReply reply;
    reply.status = exchange.answered() ? exchange.status : -1;
    reply.body = exchange.body;
    co_return reply;
}

} // namespace tindrel
