#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tindrel::localbackend {

// Stands between a client's upgraded connection and Qt's WebSocket server, which takes
// client frames without a mask although a server must fail the connection on one (RFC 6455
// 5.1) and offers no hook to refuse them. Qt reads one end of a local socket pair; the relay
// passes the upgrade request on as it came, then reads the header of every client frame
// before Qt can: an unmasked frame closes the connection with 1002 (protocol error) and never
// reaches Qt. What Qt writes goes back to the client unchanged. Each direction holds at most
// `maxPending` bytes; beyond that the relay stops reading and the kernel holds the rest.
class WebSocketRelay : public QObject {
public:
    static constexpr qint64 maxPending = qint64{1024} * 1024;

    // Takes over `client` (its unread data starts with the upgrade request's head, `headBytes`
    // long) and answers the socket to hand to Qt's WebSocket server, or nullptr (`client`
    // closed) when no socket pair can be made.
    static QTcpSocket *relay(QTcpSocket *client, qint64 headBytes, QObject *parent);

private:
    WebSocketRelay(QTcpSocket *client, QTcpSocket *inner, qint64 headBytes, QObject *parent);
    void fromClient();
    void fromServer();
    // Follows the frames in `bytes`; false at the first one without a mask.
    bool scan(QByteArrayView bytes);
    void refuse();
    void endIfClosed();

    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_inner; // the relay's end of the pair
    qint64 m_headLeft;
    QByteArray m_header; // of the frame being read, while incomplete
    quint64 m_payloadLeft = 0;
    bool m_refused = false;
    QTimer m_end;
};

} // namespace tindrel::localbackend
