#pragma once

#include "supabase/HeaderList.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace supabase {

// One finished HTTP exchange: the status and body when the server answered, else the
// transport error. Non-2xx answers are not errors at this level.
struct HttpExchange {
    int status = 0;
    QByteArray body;
    HeaderList headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;

    bool answered() const { return status > 0; }
    bool succeeded() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
    // "Request timed out" or the transport's own text, for error descriptions.
    QString transportMessage() const;

    // Called with the reply as soon as it exists, so a caller can abort it (and must then
    // remember that it did: an abort reads like a time-out here).
    using StartedCallback = std::function<void(QNetworkReply *)>;

    // Larger replies are refused (ProtocolFailure, not answered): every reply the app
    // expects is a small JSON document.
    static constexpr qint64 maximumReplyBytes = qint64{32} * 1024 * 1024;

    // Requests carry credentials (the key, a token, a refresh token, a password), which a
    // redirect would hand to whatever host it names: a 3xx is the answer, never followed. A
    // request marked here (a presigned upload, which carries none) follows at most
    // `maximumRedirects` 307s and 308s, each to the scheme it started with; any other
    // redirect is the 3xx answer.
    static constexpr int maximumRedirects = 5;
    static void allowRedirects(QNetworkRequest &request);

    // Sends `request` and waits for the whole reply, or for its destruction when `network` is
    // deleted under it. `timeout` bounds every wait for data, connecting included, and the
    // whole body once the headers are in. A connection lost mid-body reads as no answer.
    // Never throws; nothing is retried.
    static QCoro::Task<HttpExchange> send(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                                          QByteArray body, std::chrono::milliseconds timeout,
                                          StartedCallback started = {});
};

} // namespace supabase
