/*
 * Accepts TCP clients, giving each socket to a new HttpConnection, and hands WebSocket connections
 * from Qt's WebSocket server to the handler set with setWebSocketPath. The connections call back
 * for the request handler, the body limit and upgrades, and share one budget of buffered body
 * bytes through reserveBody and releaseBody.
 */
#include "HttpServer.h"

#include "HttpConnection.h"
#include "WebSocketRelay.h"

#include <QJsonObject>
#include <QWebSocket>

namespace tindrel::localbackend {

HttpServer::HttpServer(QObject *parent)
    : QObject(parent), m_webSockets(QStringLiteral("tindrel-localbackend"), QWebSocketServer::NonSecureMode)
{
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        // Drains every pending socket, since one signal may stand for several connections.
        while (QTcpSocket *socket = m_tcp.nextPendingConnection())
            new HttpConnection(*this, socket);
    });
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections()) {
            // Held by unique_ptr, so with no handler set the socket is deleted at the end of the
            // iteration.
            std::unique_ptr<QWebSocket> socket(m_webSockets.nextPendingConnection());
            if (m_webSocketHandler)
                m_webSocketHandler(std::move(socket));
        }
    });
}

HttpServer::~HttpServer()
{
    // Connections go first: they hand their reserved body room back to this object.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
}

void HttpServer::setWebSocketPath(const QString &path, WebSocketHandler handler)
{
    m_webSocketPath = path;
    m_webSocketHandler = std::move(handler);
}

quint16 HttpServer::listen(const QHostAddress &address, quint16 port)
{
    // 0 stands for failure; with port 0 the system picks a port, which serverPort reports.
    if (!m_tcp.listen(address, port))
        return 0;
    return m_tcp.serverPort();
}

std::optional<HttpReply> HttpServer::refuseBody(const HttpRequest &head, qint64 length) const
{
    // A custom limit replaces the default entirely, its 1 MiB cap included.
    if (m_bodyLimit)
        return m_bodyLimit(head, length);
    if (length > qint64{1024} * 1024)
        return HttpReply::json(413, QJsonObject{{"message", "Payload too large"}});
    return std::nullopt;
}

void HttpServer::upgrade(QTcpSocket *socket, qint64 headBytes)
{
    // Nothing is handed to the WebSocket server when relay returns null.
    if (QTcpSocket *served = WebSocketRelay::relay(socket, headBytes, this))
        m_webSockets.handleConnection(served);
}

bool HttpServer::reserveBody(qint64 bytes)
{
    // With the default 256 MiB cap and 255 MiB already reserved, a 2 MiB body is refused while a 1
    // MiB body just fits.
    if (m_bufferedBodyBytes + bytes > m_limits.maxBufferedBodyBytes)
        return false;
    m_bufferedBodyBytes += bytes;
    return true;
}

} // namespace tindrel::localbackend
