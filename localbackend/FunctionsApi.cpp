/*
 * Routes requests to the published edge functions. A request must pass, in order, the platform
 * token check, the function lookup, account authentication, the function's allowed methods, its
 * body size limit and, where the function wants JSON, a JSON-object parse. Only then does the
 * function's run receive a FunctionCall with the caller's user and parsed body. The function list
 * is built once by an X-macro that both declares each factory and calls it into a static list.
 * refuseBody lets the server refuse an oversized body from the head alone, using the same limit
 * that handle checks again later.
 */
#include "FunctionsApi.h"

#include "AuthApi.h"
#include "BackendContext.h"
#include "TokenVerifier.h"

#include <QRegularExpression>
#include <QUuid>

namespace tindrel::localbackend {

// The published functions: each is defined in its own file under functions/. To add one,
// write functions/<Name>Function.cpp defining `EdgeFunction <name>Function()` and add a
// line here.
#define TINDREL_EDGE_FUNCTIONS(X)                                                                                      \
    X(transcribeFunction)                                                                                              \
    X(historyFunction)                                                                                                 \
    X(deleteTranscriptionFunction)                                                                                     \
    X(presignDownloadFunction)                                                                                         \
    X(statisticsFunction)                                                                                              \
    X(billingEntitlementFunction)                                                                                      \
    X(billingCheckoutFunction)                                                                                         \
    X(billingPortalFunction)                                                                                           \
    X(retentionSettingsFunction)                                                                                       \
    X(deleteAccountFunction)

// The first expansion turns each X(name) into the declaration EdgeFunction name();, so the second
// expansion can call it.
#define TINDREL_DECLARE_EDGE_FUNCTION(factory) EdgeFunction factory();
TINDREL_EDGE_FUNCTIONS(TINDREL_DECLARE_EDGE_FUNCTION)
#define TINDREL_LIST_EDGE_FUNCTION(factory) factory(),

const QList<EdgeFunction> &FunctionsApi::functions()
{
    // The second expansion calls each factory once, in list order, on first use; find returns
    // pointers into this static list, which stay valid for the rest of the program.
    static const QList<EdgeFunction> list{TINDREL_EDGE_FUNCTIONS(TINDREL_LIST_EDGE_FUNCTION)};
    return list;
}

namespace {

// Platform-level refusals use {code, message} and an sb-error-code header, unlike function
// failures, which go through FunctionCall.
HttpReply platformError(int status, const QByteArray &errorCode, const QJsonValue &code, const QString &message)
{
    return HttpReply::json(status, QJsonObject{{"code", code}, {"message", message}})
        .withHeader("sb-error-code", errorCode);
}

// Linear search by exact name; returns null when no function has it.
const EdgeFunction *find(const QString &name)
{
    for (const EdgeFunction &function : FunctionsApi::functions()) {
        if (function.name == name)
            return &function;
    }
    return nullptr;
}

// The caller's X-Request-Id when it is a plain identifier, or a fresh one: it is echoed in
// a header and in bodies, so nothing else of what was sent may reach them.
QString requestIdOf(const HttpRequest &request)
{
    // Accepts 1 to 128 letters, digits, dots, underscores, colons or dashes; anything else,
    // including an absent header, gets a fresh uppercase UUID.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._:-]{1,128}$"));
    const QString sent = QString::fromLatin1(request.header("x-request-id")).trimmed();
    return safe.match(sent).hasMatch() ? sent : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isForm(const HttpRequest &request)
{
    // Only the media-type prefix is tested, case-insensitively, so parameters such as the boundary
    // do not matter.
    return request.header("content-type").trimmed().toLower().startsWith("multipart/form-data");
}

} // namespace

FunctionsApi::FunctionsApi(BackendContext &context, AuthApi &auth, StorageApi &storage, SpeechProvider &speech,
                           QObject *parent)
    : QObject(parent), m_context(context), m_auth(auth),
      m_services{context, storage, speech, m_queuedTranscripts, m_runningKeys}
{}

std::optional<HttpReply> FunctionsApi::refuseBody(const QString &name, const HttpRequest &head, qint64 length)
{
    const EdgeFunction *function = find(name);
    // An unknown name is held to the default EdgeFunction limit. A length exactly equal to the
    // limit is allowed.
    if (length <= (function ? function->maxBodyBytes : EdgeFunction().maxBodyBytes))
        return std::nullopt;
    // A FunctionCall with no user, body or responder is built only to produce the error reply, so
    // it has the same shape and request id as other function failures.
    return FunctionCall(m_services, this, head, {}, requestIdOf(head), {}, {})
        .errorReply(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large"));
}

std::optional<HttpReply> FunctionsApi::platformCheck(const HttpRequest &request) const
{
    // An ended session is the auth server's to report, not the platform's.
    switch (TokenVerifier::verify(m_context, request.bearerToken()).rejection) {
    case TokenRejection::missing:
        return platformError(401, "UNAUTHORIZED_NO_AUTH_HEADER", 401, QStringLiteral("Missing authorization header"));
    case TokenRejection::malformed:
    case TokenRejection::badSignature:
        return platformError(401, "UNAUTHORIZED_INVALID_JWT_FORMAT", 401, QStringLiteral("Invalid JWT"));
    case TokenRejection::expired:
        return platformError(401, "UNAUTHORIZED_LEGACY_JWT", 401, QStringLiteral("Invalid JWT"));
    case TokenRejection::none:
    case TokenRejection::sessionEnded:
        break;
    }
    return std::nullopt;
}

void FunctionsApi::handle(const QString &name, const HttpRequest &request, const Respond &respond)
{
    // The platform checks the token before any function runs.
    if (const auto refusal = platformCheck(request)) {
        respond(*refusal);
        return;
    }
    const QByteArray token = request.bearerToken();
    const EdgeFunction *function = find(name);
    if (!function) {
        respond(platformError(404, "NOT_FOUND", QStringLiteral("NOT_FOUND"),
                              QStringLiteral("Requested function was not found")));
        return;
    }

    // Built before authentication so that early failures carry the request id; the function later
    // gets a second call that adds the user and the body and reuses the same request id.
    FunctionCall call(m_services, this, request, {}, requestIdOf(request), {}, respond);
    const Authentication auth = m_auth.authenticate(token);
    if (!auth.ok() || !auth.user) {
        call.fail(401, QStringLiteral("unauthorized"), QStringLiteral("Unauthorized: ") + auth.message);
        return;
    }
    // An empty method list accepts any method.
    if (!function->methods.isEmpty() && !function->methods.contains(request.method)) {
        call.fail(405, QStringLiteral("method_not_allowed"),
                  QStringLiteral("Use ") + QString::fromLatin1(function->methods.join(", ")));
        return;
    }
    // The same limit as refuseBody, tested again on the body as received.
    if (request.body.size() > function->maxBodyBytes) {
        call.fail(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large"));
        return;
    }
    QJsonObject body;
    // JsonObject always parses the body; JsonObjectOrForm parses it unless the content type is
    // multipart form data, in which case body stays empty.
    const bool wantsJson = function->body == EdgeFunction::Body::JsonObject
                           || (function->body == EdgeFunction::Body::JsonObjectOrForm && !isForm(request));
    if (wantsJson) {
        QString parseError;
        const auto parsed = request.jsonObject(&parseError);
        if (!parsed) {
            call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid JSON body: ") + parseError);
            return;
        }
        body = *parsed;
    }
    function->run(FunctionCall(m_services, this, request, *auth.user, call.requestId(), body, respond));
}

} // namespace tindrel::localbackend
