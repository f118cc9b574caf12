#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>

namespace tindrel::localbackend {

// Hands `/functions/v1/*` to another server (the deployable backend's functions served by
// Deno) after the gateway's own checks, as the hosted gateway hands them to the edge runtime:
// the request as sent (headers, query, body), the answer as given. No answer within the
// runtime's limit, or none at all, is the gateway's 504 or 502.
class FunctionsForwarder : public QObject {
public:
    using Respond = std::function<void(const HttpReply &)>;

    explicit FunctionsForwarder(QUrl target, QObject *parent = nullptr);

    void forward(const HttpRequest &request, const Respond &respond);

private:
    QUrl m_target;
    QNetworkAccessManager m_network;
};

} // namespace tindrel::localbackend
