#include "PendingResponse.h"

namespace tindrel::localbackend {

PendingResponse::PendingResponse(QHttpServerResponder &&responder)
    : m_responder(std::move(responder)), m_socket(m_responder.socket())
{
    // A reply a little over one TCP segment would otherwise wait for the client's delayed
    // acknowledgement (about 40 ms on Linux) before its last segment leaves.
    if (m_socket)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool PendingResponse::isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

void PendingResponse::send(const HttpReply &reply)
{
    if (m_done || !isConnected())
        return;
    m_done = true;
    m_responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto &[name, value] : reply.headers)
        m_responder.writeHeader(name, value);
    m_responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    m_responder.writeBody(reply.body);
}

void PendingResponse::drop()
{
    if (m_done || !isConnected())
        return;
    m_done = true;
    m_socket->abort();
}

} // namespace tindrel::localbackend
