/*
 * Loads and saves the user's retention days through the "retention-settings" function. Both calls
 * go through one sender, which prepares a signed request, sends it with the given method, turns
 * failing statuses into MacRetentionSettingsServiceError and decodes the reply. Construction only
 * stores the auth service, bundle configuration and timeout.
 */
#include "backend/RetentionSettingsService.h"

#include "backend/HttpResponse.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/SignedInFunctionRequest.h"
#include "core/DecodingError.h"
#include "core/Log.h"

#include <QJsonDocument>

namespace tindrel {

RetentionSettingsService::RetentionSettingsService(AuthService *auth, std::optional<QJsonObject> bundleInfo,
                                                   std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent), m_auth(auth), m_bundleInfo(std::move(bundleInfo)), m_requestTimeout(requestTimeout)
{}

QCoro::Task<MacRetentionSettingsResponseDTO> RetentionSettingsService::load() { return send("GET", {}); }

QCoro::Task<MacRetentionSettingsResponseDTO> RetentionSettingsService::save(qint64 audioDays, qint64 textDays)
{
    const QJsonObject body{{QStringLiteral("audioRetentionDays"), audioDays},
                           {QStringLiteral("textRetentionDays"), textDays}};
    // The days go unclamped as integers in a compact JSON object.
    return send("PUT", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<MacRetentionSettingsResponseDTO> RetentionSettingsService::send(QByteArray method, QByteArray body)
{
    // Resolved on each call, so a null `auth` uses AuthService::shared() as it is at that moment.
    AuthService &auth = m_auth ? *m_auth : AuthService::shared();
    const SignedInFunctionRequest prepared =
        co_await SignedInFunctionRequest::prepare<MacRetentionSettingsServiceError>(
            auth, m_bundleInfo, QStringLiteral("retention-settings"), m_requestTimeout);
    logLine(u"MacRetentionSettingsService",
            QString::fromLatin1(method) + QStringLiteral(" requestId=") + prepared.requestId);
    const HttpResponse reply =
        co_await HttpResponse::fetch(&m_network, prepared.request, method, body, m_requestTimeout);
    // A status of 0 or below means the answer was not HTTP. Status -1 makes errorKind report
    // invalidReply.
    if (reply.status <= 0)
        throw MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response"));
    // Checked before succeeded(), so 401 and 403 become unauthorized rather than a generic
    // httpError.
    if (reply.status == 401 || reply.status == 403)
        throw MacRetentionSettingsServiceError::unauthorized();
    if (!reply.succeeded())
        throw MacRetentionSettingsServiceError::httpError(reply.status, QStringLiteral("request_failed"));
    auto decoded = MacRetentionSettingsResponseDTO::decode(reply.body);
    // A 2xx reply whose body fails the strict decode raises a DecodingError, not a service error.
    if (!decoded)
        throw DecodingError(QStringLiteral("MacRetentionSettingsResponseDTO"));
    MacRetentionSettingsResponseDTO result = *decoded;
    co_return result;
}

} // namespace tindrel
