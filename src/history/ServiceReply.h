#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>

#include <chrono>

class QNetworkAccessManager;

namespace tindrel {

// The answer to one hand-built edge-function request of the history and statistics services.
struct ServiceReply {
    int status = -1; // -1 when the answer was not HTTP
    QByteArray body;

    bool succeeded() const { return status >= 200 && status <= 299; }

    // Sends and waits for the whole answer; throws TransportError when none came (refused,
    // dropped, timed out, the session destroyed). Nothing is retried.
    static QCoro::Task<ServiceReply> send(QNetworkAccessManager *session, QNetworkRequest request, QByteArray method,
                                          QByteArray body, std::chrono::milliseconds timeout);
};

} // namespace tindrel
