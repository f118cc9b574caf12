#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <functional>

class QTcpServer;

namespace tindrel::test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
class ScriptedHttpServer;

// The server's end of an accepted WebSocket: what a script sends back to the client.
class WebSocketPeer {
public:
    // One text frame.
    void sendText(const QByteArray &message);
    // One text frame, written a byte per `byteInterval`.
    void trickleText(const QByteArray &message, std::chrono::milliseconds byteInterval);
    // One text frame of `bytes` bytes of `fill`, made as the socket drains (a huge frame
    // without holding it in the test).
    void streamText(qint64 bytes, char fill = ' ');
    // Closes the connection without a closing handshake.
    void drop();

private:
    friend class ScriptedHttpServer;
    WebSocketPeer(ScriptedHttpServer *server, QTcpSocket *socket) : m_server(server), m_socket(socket) {}
    ScriptedHttpServer *m_server;
    QPointer<QTcpSocket> m_socket;
};

// Called with each whole text or binary message the client sends on an accepted WebSocket.
using WebSocketHandler = std::function<void(WebSocketPeer &peer, const QByteArray &message)>;

// What the server does with one request.
struct ScriptedReply {
    enum class Action {
        Answer,         // send status, headers and body
        NeverAnswer,    // keep the connection open and stay silent (client time-outs)
        DropConnection, // close the connection without a byte of reply (connection lost);
                        // Qt sends a request once more when a reused connection drops
        DropMidBody,    // send the head and half the body, then close
        Trickle,        // send the head, then the body one byte per `byteInterval`
        Stream,         // `streamBytes` bytes of `body`'s first byte, written as the socket
                        // drains (a huge reply without holding it in the test)
        DropMidHead,    // send the first half of the head, then close
        WebSocket,      // accept the upgrade; `onMessage` answers what the client sends
    };

    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before answering or dropping
    Action action = Action::Answer;
    std::chrono::milliseconds byteInterval{1000}; // Trickle
    qint64 streamBytes = 0;                       // Stream
    bool declareLength = true;                    // Stream: false sends no Content-Length and closes at the end
    WebSocketHandler onMessage{};                 // WebSocket

    static ScriptedReply json(int status, const QByteArray &body, HttpHeaders headers = {});
    static ScriptedReply text(int status, const QByteArray &body, HttpHeaders headers = {});
    static ScriptedReply neverAnswer();
    static ScriptedReply dropConnection();
    static ScriptedReply dropMidBody(int status, const QByteArray &body);
    static ScriptedReply trickle(int status, const QByteArray &body, std::chrono::milliseconds byteInterval);
    static ScriptedReply stream(int status, qint64 bytes, char fill = ' ');
    static ScriptedReply dropMidHead(int status);
    static ScriptedReply webSocket(WebSocketHandler onMessage);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query; // after '?', empty when none
    HttpHeaders headers;
    QByteArray body;

    // Case-insensitive; a null array when absent.
    QByteArray header(const QByteArray &name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: replies are scripted per
// path (a queue, then an optional responder, then 404), every request is recorded. Runs on
// the thread that creates it; keep-alive connections are served one request at a time. A
// WebSocket reply upgrades the connection; from then on it carries frames.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 (port 0: an ephemeral one). False when the port is taken.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QString url(const QString &pathAndQuery = {}) const;

    // Replies for the next requests to `path` (no query), in order.
    void enqueue(const QByteArray &path, ScriptedReply reply);
    // Answers requests to `path` once its queue is empty.
    void setResponder(const QByteArray &path, Responder responder);
    // Answers requests to any path that has no queued reply and no responder of its own.
    void setFallback(Responder responder) { m_fallback = std::move(responder); }
    // Stops listening and closes every open connection, so the next request is refused.
    void refuseConnections();

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Body bytes of Stream replies handed to the network so far.
    qint64 streamedBytes() const { return m_streamed; }
    // Off: requests are answered but not kept (long benchmark runs).
    void setRecording(bool on) { m_recording = on; }

private:
    friend class WebSocketPeer;
    struct Connection;
    void onNewConnection();
    void processFrames(Connection &connection);
    void processBuffer(Connection &connection);
    void dispatch(Connection &connection, RecordedRequest request);
    ScriptedReply replyFor(const RecordedRequest &request);
    void answer(QTcpSocket *socket, const ScriptedReply &reply);
    void writeSlowly(QTcpSocket *socket, const ScriptedReply &reply);
    void streamFill(QTcpSocket *socket, qint64 length, char fill, bool closeAtEnd);

    QTcpServer *m_server;
    QHash<QTcpSocket *, Connection *> m_connections;
    QHash<QByteArray, QQueue<ScriptedReply>> m_queues;
    QHash<QByteArray, Responder> m_responders;
    Responder m_fallback;
    QList<RecordedRequest> m_requests;
    bool m_recording = true;
    qint64 m_streamed = 0;
};

} // namespace tindrel::test
