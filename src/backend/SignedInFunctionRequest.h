#pragma once

#include "auth/AuthService.h"
#include "backend/RequestFrame.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tindrel {

// A hand-built edge-function request of the signed-in user, dressed with the request frame.
struct SignedInFunctionRequest {
    QNetworkRequest request;
    QString requestId;

    // The steps the retention and account services share: a session must exist (else
    // Error::unauthorized()), a valid token is asked of `auth` (its failure passes through),
    // the endpoint is the bundle's "SupabaseURL", trimmed, followed by "/functions/v1/" and
    // `function` (Error::invalidURL() when that is empty or no web URL with a host, so the
    // token never goes anywhere else).
    template<typename Error>
    static QCoro::Task<SignedInFunctionRequest> prepare(AuthService &auth, std::optional<QJsonObject> bundleInfo,
                                                        QString function, std::chrono::milliseconds timeout)
    {
        bool hasSession = true;
        try {
            co_await auth.client().fetchCurrentSession();
        } catch (...) {
            hasSession = false;
        }
        if (!hasSession)
            throw Error::unauthorized();
        const QString baseUrl =
            bundleInfo ? bundleInfo->value(QStringLiteral("SupabaseURL")).toString().trimmed() : QString();
        const QString token = co_await auth.validAccessToken(baseUrl);
        const auto url = endpoint(baseUrl, function);
        if (!url)
            throw Error::invalidURL();
        SignedInFunctionRequest prepared;
        prepared.request = QNetworkRequest(*url);
        prepared.request.setTransferTimeout(static_cast<int>(timeout.count()));
        prepared.request.setRawHeader("Content-Type", "application/json");
        const QString anonKey =
            bundleInfo ? bundleInfo->value(QStringLiteral("SupabaseAnonKey")).toString() : QString();
        if (isSafeHeaderValue(anonKey))
            prepared.request.setRawHeader("apikey", anonKey.toUtf8());
        prepared.requestId = applyCommonHeaders(prepared.request, token, QString::fromLatin1(clientPlatform));
        co_return prepared;
    }

    static std::optional<QUrl> endpoint(const QString &baseUrl, const QString &function)
    {
        if (baseUrl.isEmpty())
            return std::nullopt;
        const QUrl url(baseUrl + QStringLiteral("/functions/v1/") + function, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return std::nullopt;
        return url;
    }
};

} // namespace tindrel
