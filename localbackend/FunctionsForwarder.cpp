/*
 * Relays function requests to another HTTP server and relays its answer back. The request path is
 * appended to the target's path, the query and the non-hop-by-hop headers are copied, and the body
 * goes with the same method. The reply's status, body and non-hop-by-hop headers become the
 * HttpReply. A failure with no HTTP status becomes a 504 when the transfer timed out and a 502
 * otherwise.
 */
#include "FunctionsForwarder.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace tindrel::localbackend {
namespace {

// The hosted runtime's wall-clock limit of a request.
constexpr int runtimeLimitMs = 150 * 1000;

// Headers that describe one connection rather than the message; they are dropped both ways, and
// the local connection writes its own Content-Length and Connection.
bool isHopByHop(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding"
           || lower == "keep-alive" || lower == "upgrade" || lower == "expect";
}

} // namespace

FunctionsForwarder::FunctionsForwarder(QUrl target, QObject *parent) : QObject(parent), m_target(std::move(target))
{
    // Replies delete themselves once finished, so the handler below needs no cleanup.
    m_network.setAutoDeleteReplies(true);
}

void FunctionsForwarder::forward(const HttpRequest &request, const Respond &respond)
{
    QUrl url = m_target;
    // A trailing slash on the target path is dropped first: target path "/base/" and request path
    // "/functions/v1/x" give "/base/functions/v1/x".
    url.setPath(m_target.path().chopped(m_target.path().endsWith(u'/') ? 1 : 0) + request.path);
    url.setQuery(request.url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkRequest forwarded(url);
    // Aborts a transfer that makes no progress for this long; this shows up as
    // OperationCanceledError below.
    forwarded.setTransferTimeout(runtimeLimitMs);
    // Redirects are passed back to the client as received instead of being followed.
    forwarded.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers) {
        if (!isHopByHop(name))
            forwarded.setRawHeader(name, value);
    }
    QNetworkReply *reply = m_network.sendCustomRequest(forwarded, request.method, request.body);
    connect(reply, &QNetworkReply::finished, this, [reply, respond] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP answer arrived at all.
        if (!status.isValid()) {
            const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError;
            respond(HttpReply::json(timedOut ? 504 : 502,
                                    QJsonObject{{"code", timedOut ? "WORKER_TIMEOUT" : "BOOT_ERROR"},
                                                {"message", timedOut ? "The function did not answer in time"
                                                                     : "The function could not be reached"}})
                        .withHeader("x-relay-error", "true"));
            return;
        }
        HttpReply answer = HttpReply::empty(status.toInt());
        answer.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            if (!isHopByHop(name))
                answer.headers.append({name, value});
        }
        respond(answer);
    });
}

} // namespace tindrel::localbackend
