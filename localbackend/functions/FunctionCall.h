#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"
#include "db/UserStore.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace tindrel::localbackend {

class Billing;
class DataRemoval;
class Database;
class ObjectStore;
class SpeechProvider;
class StorageApi;
struct BackendContext;

// A text the test controls queued to answer the next transcription with, after a delay.
struct QueuedTranscript {
    QString text;
    int delayMs = 0;
};

// What functions may use besides the call itself; owned by the server.
struct FunctionServices {
    BackendContext &context;
    StorageApi &storage;
    SpeechProvider &speech;
    QList<QueuedTranscript> &queuedTranscripts; // test controls: answer these instead of recognising
    // Idempotency keys of transcriptions in flight ("<user id>/<key>" → object key). Kept in
    // memory: a key must not outlive the process that was working on it.
    QHash<QString, QString> &runningKeys;
};

// One call of an edge function: the verified caller, the request with its id and parsed
// body, the server's services and the ways to answer. Copies share the answer, so a
// function that finishes later (on another thread's result) keeps a copy.
class FunctionCall {
public:
    using Respond = std::function<void(const HttpReply &)>;

    FunctionCall(FunctionServices &services, QObject *server, HttpRequest request, UserRecord user, QString requestId,
                 QJsonObject body, Respond respond);

    const HttpRequest &request() const { return m_request; }
    const UserRecord &user() const { return m_user; }
    const QString &requestId() const { return m_requestId; }
    // The JSON body (empty for functions that declared no JSON body, and for forms).
    const QJsonObject &body() const { return m_body; }

    FunctionServices &services() const { return *m_services; }
    BackendContext &context() const;
    Database &db() const;
    ObjectStore &objects() const;
    StorageApi &storage() const;
    Billing &billing() const;
    DataRemoval &removal() const;
    // False once the server that started the call is gone: a late answer must then touch
    // none of the services.
    bool serverAlive() const { return !m_server.isNull(); }

    // {…body} with status 200 and the request id header.
    void ok(const QJsonObject &body) const;
    // {"error": code, "message": text, "requestId"} with the request id header.
    void fail(int status, const QString &code, const QString &message) const;
    void send(const HttpReply &reply) const;

    HttpReply okReply(const QJsonObject &body) const;
    HttpReply errorReply(int status, const QString &code, const QString &message) const;

private:
    FunctionServices *m_services;
    QPointer<QObject> m_server;
    HttpRequest m_request;
    UserRecord m_user;
    QString m_requestId;
    QJsonObject m_body;
    Respond m_respond;
};

} // namespace tindrel::localbackend
