/*
 * Gives an edge function the server's services and builds its answers. The service accessors
 * dereference the shared FunctionServices and its BackendContext, so they are only usable while
 * serverAlive() holds. Every reply carries the X-Request-Id header, and error bodies repeat the id
 * as well. ok and fail build a reply and pass it to send, which forwards it to the respond
 * callback.
 */
#include "FunctionCall.h"

#include "BackendContext.h"

namespace tindrel::localbackend {

// Services are held by pointer, not copied, so every copy of the call uses the server's own
// objects; the QPointer to the server becomes null once that object is destroyed.
FunctionCall::FunctionCall(FunctionServices &services, QObject *server, HttpRequest request, UserRecord user,
                           QString requestId, QJsonObject body, Respond respond)
    : m_services(&services), m_server(server), m_request(std::move(request)), m_user(std::move(user)),
      m_requestId(std::move(requestId)), m_body(std::move(body)), m_respond(std::move(respond))
{}

BackendContext &FunctionCall::context() const { return m_services->context; }

Database &FunctionCall::db() const { return *m_services->context.db; }

ObjectStore &FunctionCall::objects() const { return *m_services->context.objects; }

StorageApi &FunctionCall::storage() const { return m_services->storage; }

Billing &FunctionCall::billing() const { return *m_services->context.billing; }

DataRemoval &FunctionCall::removal() const { return *m_services->context.removal; }

HttpReply FunctionCall::okReply(const QJsonObject &body) const
{
    return HttpReply::json(200, body).withHeader("X-Request-Id", m_requestId.toUtf8());
}

HttpReply FunctionCall::errorReply(int status, const QString &code, const QString &message) const
{
    return HttpReply::json(status, QJsonObject{{"error", code}, {"message", message}, {"requestId", m_requestId}})
        .withHeader("X-Request-Id", m_requestId.toUtf8());
}

void FunctionCall::ok(const QJsonObject &body) const { send(okReply(body)); }

void FunctionCall::fail(int status, const QString &code, const QString &message) const
{
    send(errorReply(status, code, message));
}

void FunctionCall::send(const HttpReply &reply) const
{
    // A call built without a respond callback silently drops every answer.
    if (m_respond)
        m_respond(reply);
}

} // namespace tindrel::localbackend
