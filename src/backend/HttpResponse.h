#pragma once

#include "core/CancellationToken.h"
#include "supabase/HttpExchange.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>

#include <chrono>

class QNetworkAccessManager;

namespace tindrel {

// The answer to one request the app builds by hand (edge functions, storage uploads): any
// HTTP status with its body and headers. Non-2xx answers are not errors at this level; each
// service reads them its own way.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    supabase::HeaderList headers;

    bool succeeded() const { return status >= 200 && status <= 299; }
    // Compared without regard to letter case; empty when absent.
    QByteArray header(const QByteArray &name) const { return supabase::headerValue(headers, name); }

    // Sends `request` with `method` ("GET", "POST", "PUT", ...) on `network` and waits for the
    // whole answer. `timeout` bounds every wait for data, connecting included. Throws
    //  - CancelledError when `token` is cancelled before or during the request (the reply is
    //    aborted), or when `network` is deleted under the pending reply;
    //  - TransportError when no HTTP answer came (refused, dropped, timed out): its text is
    //    our own, never Qt's, which can quote the URL and a token in its query.
    // Nothing is retried. Call it from the thread that owns `network`.
    static QCoro::Task<HttpResponse> fetch(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                                           QByteArray body, std::chrono::milliseconds timeout,
                                           CancellationToken token = {});
};

} // namespace tindrel
