#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <map>

namespace tindrel::localbackend {

class HttpServer;

// One client connection of the HttpServer: reads one request at a time (the head is only
// peeked at until it is accepted, so an upgrade can hand the socket over untouched), and
// writes the answers in request order whatever order they are ready in.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer &server, QTcpSocket *socket);
    ~HttpConnection() override;

    // The answer to the request numbered `sequence`; written once all earlier ones are.
    void complete(quint64 sequence, const HttpReply &reply);
    // Closes at once, without any further answer.
    void abort();
    bool isOpen() const;

private:
    enum class State { Head, Body, Closing };
    struct Answer {
        bool head = false;  // HEAD: headers only
        bool close = false; // the connection ends after this answer
        bool ready = false;
        QByteArray bytes;
    };

    void onReadyRead();
    bool readHead();
    bool readBody();
    void dispatch();
    // Answers `status` after the earlier answers, then closes.
    void fail(int status, const QString &message);
    void failWith(HttpReply reply);
    void flush();
    void closeGracefully();
    void updateTimer();
    qint64 pendingAnswers() const { return static_cast<qint64>(m_answers.size()); }

    HttpServer &m_server;
    QPointer<QTcpSocket> m_socket;
    State m_state = State::Head;
    HttpRequest m_request;
    bool m_requestIsHead = false;
    bool m_closeAfterRequest = false;
    bool m_headStarted = false;
    qint64 m_bodyExpected = 0;
    qint64 m_bodyReserved = 0;
    quint64 m_nextSequence = 0;
    std::map<quint64, Answer> m_answers;
    QTimer m_timer;
    bool m_reading = false;
};

} // namespace tindrel::localbackend
