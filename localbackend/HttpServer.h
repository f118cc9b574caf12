#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace tindrel::localbackend {

class PendingResponse;

// The server's HTTP/1.1 front: a strict parser that refuses what a strict server refuses
// (400 and close), checks a body's declared size against its route before reading it (413),
// bounds what a connection may buffer, closes idle and slow connections, and answers the
// requests of one connection strictly in the order they came. WebSocket upgrades on one path
// are handed to Qt's WebSocket server, through a relay that refuses unmasked client frames.
class HttpServer : public QObject {
public:
    struct Limits {
        qint64 maxHeaderBytes = qint64{64} * 1024;
        // All request bodies being received at once, over every connection.
        qint64 maxBufferedBodyBytes = qint64{256} * 1024 * 1024;
        // A request must arrive whole: no pause longer than this, and its head within it.
        int requestTimeoutMs = 20000;
        // A keep-alive connection with nothing to do is closed after this.
        int idleTimeoutMs = 60000;
        // Requests a client may send ahead of its answers before reading stops.
        int maxPipelined = 16;
    };
    using Handler = std::function<void(const HttpRequest &, const std::shared_ptr<PendingResponse> &)>;
    // The answer for a request (head only) that declares a body of `length` bytes its route
    // does not take; none when the body may be read.
    using BodyLimit = std::function<std::optional<HttpReply>(const HttpRequest &head, qint64 length)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setWebSocketPath(const QString &path, WebSocketHandler handler);

    // Listens on `address`; the port, or 0 when it cannot.
    quint16 listen(const QHostAddress &address, quint16 port);

    // For the connections.
    const Handler &handler() const { return m_handler; }
    std::optional<HttpReply> refuseBody(const HttpRequest &head, qint64 length) const;
    bool isWebSocketPath(const QString &path) const { return !m_webSocketPath.isEmpty() && path == m_webSocketPath; }
    // Hands the connection to the WebSocket server (through a WebSocketRelay); its unread
    // data starts with the upgrade request's head, `headBytes` long.
    void upgrade(QTcpSocket *socket, qint64 headBytes);
    // Reserves room for a body of `bytes`; false when the server holds too much already.
    bool reserveBody(qint64 bytes);
    void releaseBody(qint64 bytes) { m_bufferedBodyBytes -= bytes; }

private:
    Limits m_limits;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    QString m_webSocketPath;
    WebSocketHandler m_webSocketHandler;
    QTcpServer m_tcp;
    QWebSocketServer m_webSockets;
    qint64 m_bufferedBodyBytes = 0;
};

} // namespace tindrel::localbackend
