/*
 * Holds one request's answer slot on its connection: send or drop ends it once, and destruction
 * without either still completes the slot with a 500, so later answers on the same connection are
 * not held back. The connection is watched through a guarded pointer.
 */
#include "PendingResponse.h"

#include "HttpConnection.h"

#include <QJsonObject>

namespace tindrel::localbackend {

PendingResponse::PendingResponse(HttpConnection *connection, quint64 sequence)
    : m_connection(connection), m_sequence(sequence)
{}

PendingResponse::~PendingResponse()
{
    if (!m_done && m_connection)
        m_connection->complete(m_sequence, HttpReply::json(500, QJsonObject{{"message", "No answer was given"}}));
}

bool PendingResponse::isConnected() const { return m_connection && m_connection->isOpen(); }

void PendingResponse::send(const HttpReply &reply)
{
    if (m_done || !isConnected())
        return;
    m_done = true;
    m_connection->complete(m_sequence, reply);
}

void PendingResponse::drop()
{
    if (m_done || !isConnected())
        return;
    m_done = true;
    m_connection->abort();
}

} // namespace tindrel::localbackend
