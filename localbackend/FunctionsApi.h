#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"
#include "functions/EdgeFunction.h"
#include "functions/FunctionCall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace tindrel::localbackend {

class AuthApi;
class SpeechProvider;
class StorageApi;
struct BackendContext;

// The edge-function gateway (`/functions/v1/<name>`). It does what the platform does before
// any function runs: the JWT check, the function lookup, the caller's account, the method,
// the body's size and shape. Then the function (one file each under functions/, listed in
// FunctionsApi.cpp) acts on the caller's own rows and objects. Replies carry the caller's
// X-Request-Id (or a fresh one); failures are {"error": code, "message": text, "requestId"}.
class FunctionsApi : public QObject {
public:
    using Respond = FunctionCall::Respond;

    FunctionsApi(BackendContext &context, AuthApi &auth, StorageApi &storage, SpeechProvider &speech,
                 QObject *parent = nullptr);

    // Every published function, in the order of the list.
    static const QList<EdgeFunction> &functions();

    // The next transcriptions answer these texts, `delayMs` later, instead of recognising.
    void queueTranscripts(const QStringList &texts, int delayMs = 0)
    {
        for (const QString &text : texts)
            m_queuedTranscripts.append({text, delayMs});
    }

    // What the test controls queued (the OpenAI-compatible endpoint answers from it too).
    QList<QueuedTranscript> &queuedTranscripts() { return m_queuedTranscripts; }

    // The gateway's refusal of a body of `length` bytes for function `name`, before it is read.
    std::optional<HttpReply> refuseBody(const QString &name, const HttpRequest &head, qint64 length);

    // The platform's token check that comes before any function: its refusal, or none.
    std::optional<HttpReply> platformCheck(const HttpRequest &request) const;

    // `name` is the path after "/functions/v1/". `respond` is called once, maybe later.
    void handle(const QString &name, const HttpRequest &request, const Respond &respond);

private:
    BackendContext &m_context;
    AuthApi &m_auth;
    QList<QueuedTranscript> m_queuedTranscripts;
    QHash<QString, QString> m_runningKeys;
    FunctionServices m_services;
};

} // namespace tindrel::localbackend
