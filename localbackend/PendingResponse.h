#pragma once

#include "HttpReply.h"

#include <QPointer>

namespace tindrel::localbackend {

class HttpConnection;

// The answer to one request, maybe given later (delayed faults, transcription on a worker
// thread). The connection may be gone by then: a late answer to a vanished client is dropped.
// Answers on one connection leave in request order, whatever order they are given in.
class PendingResponse {
public:
    PendingResponse(HttpConnection *connection, quint64 sequence);
    // A request nobody answered would hold up every later answer on its connection.
    ~PendingResponse();
    PendingResponse(const PendingResponse &) = delete;
    PendingResponse &operator=(const PendingResponse &) = delete;

    bool isConnected() const;
    // Sends once; later calls and calls after the client left do nothing.
    void send(const HttpReply &reply);
    // Closes the connection without an answer (a simulated network failure).
    void drop();

private:
    QPointer<HttpConnection> m_connection;
    quint64 m_sequence = 0;
    bool m_done = false;
};

} // namespace tindrel::localbackend
