// Requests with fuzzed bodies to the local backend's handlers, as the server routes them: the
// auth endpoints, every edge function but account deletion (it would end the fuzzing user),
// and the billing webhook (signed by the harness, so its JSON is read). Every request carries
// the signed-in user's token and the anonymous key; "$USER", "$ANON" and "$SERVICE" in the
// body become those tokens.
// Input: endpoint byte, method byte, then the query on the first line, the Content-Type on the
// second and the body after it.

#include "FuzzInput.h"
#include "LocalBackendFixture.h"

#include "functions/EdgeFunction.h"

using namespace tindrel;

namespace {

const QStringList authPaths{QStringLiteral("/token"),     QStringLiteral("/user"),     QStringLiteral("/signup"),
                            QStringLiteral("/authorize"), QStringLiteral("/callback"), QStringLiteral("/settings")};
const QByteArrayList methods{"POST", "GET", "PUT", "DELETE", "PATCH", "HEAD"};

QStringList functionNames()
{
    QStringList names;
    for (const auto &function : localbackend::FunctionsApi::functions()) {
        if (function.name != QLatin1String("delete-account"))
            names.append(function.name);
    }
    return names;
}

// Never destroyed at exit: Qt's SQL driver registry is gone by then.
fuzz::LocalBackendFixture *backend = nullptr;
int runsSinceCheck = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication();
    static const QStringList functions = functionNames();
    // A body may end the user's session (a password change, say); start over with a new one.
    if (!backend || (++runsSinceCheck >= 256 && !backend->auth->authenticate(backend->userToken).ok())) {
        delete backend;
        backend = new fuzz::LocalBackendFixture();
        runsSinceCheck = 0;
    } else if (runsSinceCheck >= 256) {
        runsSinceCheck = 0;
    }

    fuzz::FuzzInput input(data, size);
    const qsizetype endpoint = input.byte() % (authPaths.size() + functions.size() + 1);
    const QByteArray &method = methods[input.byte() % methods.size()];
    const QByteArray query = input.line();
    const QByteArray contentType = input.line();

    localbackend::HttpRequest request;
    request.method = method;
    request.query = QUrlQuery(QString::fromUtf8(query));
    request.headers = {{"apikey", backend->context.anonKey},
                       {"Authorization", "Bearer " + backend->userToken},
                       {"Content-Type", contentType},
                       {"X-Request-Id", "fuzz"}};
    request.body = backend->withTokens(input.rest());
    request.peerAddress = QStringLiteral("127.0.0.1");

    if (endpoint < authPaths.size()) {
        const QString &subPath = authPaths[endpoint];
        request.path = QStringLiteral("/auth/v1") + subPath;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:54329") + request.path);
        request.url.setQuery(request.query);
        (void)backend->call(
            [&](const localbackend::AuthApi::Respond &respond) { backend->auth->handle(subPath, request, respond); });
    } else if (endpoint < authPaths.size() + functions.size()) {
        const QString &name = functions[endpoint - authPaths.size()];
        request.path = QStringLiteral("/functions/v1/") + name;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:54329") + request.path);
        request.url.setQuery(request.query);
        if (!backend->functions->refuseBody(name, request, request.body.size())) {
            (void)backend->call([&](const localbackend::FunctionsApi::Respond &respond) {
                backend->functions->handle(name, request, respond);
            });
        }
    } else {
        request.path = localbackend::BillingWebhook::path;
        request.headers.append({QByteArray("X-Signature"), localbackend::BillingWebhook::signature(
                                                               request.body, backend->billing.signingSecret())});
        (void)backend->webhook->handle(request);
    }
    return 0;
}
