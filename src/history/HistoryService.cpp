/*
 * Calls the backend's edge functions for the history list, record deletion and audio playback
 * links. History and delete build a URL checked by endpoint and send a JSON POST with the common
 * headers through the service's session under the request timeout. A failed status or undecodable
 * body becomes a DomainError of this domain, coded with the HTTP status or a fixed local code.
 * Playback instead reduces the stored audio URL to a storage object key, asks the Functions client
 * for a presigned link, and accepts that link only on the backend's host.
 */
#include "history/HistoryService.h"

#include "backend/HttpResponse.h"
#include "backend/RequestFrame.h"
#include "backend/SupabaseProvider.h"
#include "core/DecodingError.h"
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/PresignResp.h"
#include "supabase/FunctionsClient.h"
#include "supabase/FunctionsError.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <limits>

namespace tindrel {

namespace {

constexpr QStringView component = u"HistoryService";

// An answer that is not HTTP counts as status -1.
int statusOf(const HttpResponse &response) { return response.status > 0 ? response.status : -1; }
const QString domain = QStringLiteral("HistoryService");

// None of these equals -1, which statusOf uses for an answer that is not HTTP, so each local
// failure stays distinguishable in the error code.
constexpr qint64 invalidUrlCode = 50;
constexpr qint64 undecodableCode = -1001;
constexpr qint64 unparsableAudioUrlCode = -30;
constexpr qint64 audioUrlWithoutKeyCode = -31;
constexpr qint64 unplayableLinkCode = -32;

DomainError invalidUrl() { return {domain, invalidUrlCode, localized("error.history.invalid_url")}; }
DomainError unavailable(qint64 code) { return {domain, code, localized("error.history.unavailable")}; }
DomainError invalidAudioUrl(qint64 code) { return {domain, code, localized("error.history.invalid_audio_url")}; }

// The trimmed base URL followed verbatim by the function's path. Only web URLs with a host
// count: anything else would send the user's token somewhere that is not the backend.
std::optional<QUrl> endpoint(const QString &baseUrl, QStringView function)
{
    const QUrl url(baseUrl.trimmed() + QStringLiteral("/functions/v1/") + function.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

// POST with a JSON body and the request frame; returns the frame's request id.
QString prepareJsonPost(QNetworkRequest &request, const QString &anonKey, const QString &accessToken)
{
    request.setRawHeader("Content-Type", "application/json");
    // If isSafeHeaderValue refuses the anon key, the request still goes out, just without an
    // apikey header.
    if (isSafeHeaderValue(anonKey))
        request.setRawHeader("apikey", anonKey.toUtf8());
    return applyCommonHeaders(request, accessToken, QString::fromLatin1(clientPlatform));
}

// Pages count from 1: page 3 with size 10 gives offset 20. If the product overflows, it saturates
// to the maximum when page-1 and pageSize have the same sign, else to 0. Page 1, page 0 or any
// negative result clamps to 0.
qint64 offsetFor(qint64 pageSize, qint64 page)
{
    qint64 offset = 0;
    if (__builtin_mul_overflow(page - 1, pageSize, &offset))
        offset = (page - 1 > 0) == (pageSize > 0) ? std::numeric_limits<qint64>::max() : 0;
    return offset < 1 ? 0 : offset;
}

// Hex digits in 8-4-4-4-12 groups, either case, anchored so the whole segment must match. Version
// and variant digits are not checked.
bool isCanonicalUuid(const QString &segment)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(segment).hasMatch();
}

} // namespace

// With no client, every call goes through the shared provider's functions client.
HistoryService::HistoryService(QObject *parent) : QObject(parent), m_requestTimeout(defaultRequestTimeout) {}

// A non-null client is remembered as given, so if it later reads as null, functions() throws
// instead of switching to the shared client. A null client behaves like the first constructor.
HistoryService::HistoryService(supabase::FunctionsClient *functions, std::chrono::milliseconds requestTimeout,
                               QObject *parent)
    : QObject(parent), m_functions(functions), m_ownClientGiven(functions != nullptr), m_requestTimeout(requestTimeout)
{}

supabase::FunctionsClient &HistoryService::functions() const
{
    if (m_ownClientGiven) {
        if (!m_functions)
            throw supabase::FunctionsError(supabase::FunctionsError::Kind::Fetch,
                                           QStringLiteral("The backend client is gone"));
        return *m_functions;
    }
    return SupabaseProvider::shared().client().functions();
}

// A whitespace-only keyword is left out, but a kept keyword is sent untrimmed. Start and end times
// are left out only when empty.
QJsonObject HistoryService::historyRequestBody(qint64 pageSize, qint64 page, const std::optional<QString> &keyword,
                                               const std::optional<QString> &startTime,
                                               const std::optional<QString> &endTime, bool includeDeleted)
{
    QJsonObject body{{QStringLiteral("limit"), pageSize},
                     {QStringLiteral("offset"), offsetFor(pageSize, page)},
                     {QStringLiteral("include_deleted"), includeDeleted}};
    if (keyword && !keyword->trimmed().isEmpty())
        body.insert(QStringLiteral("keyword"), *keyword);
    if (startTime && !startTime->isEmpty())
        body.insert(QStringLiteral("start_time"), *startTime);
    if (endTime && !endTime->isEmpty())
        body.insert(QStringLiteral("end_time"), *endTime);
    return body;
}

QCoro::Task<HistoryResponse> HistoryService::fetchHistory(QString baseUrl, QString anonKey, QString accessToken,
                                                          qint64 pageSize, qint64 page, std::optional<QString> keyword,
                                                          std::optional<QString> startTime,
                                                          std::optional<QString> endTime, bool includeDeleted)
{
    const auto url = endpoint(baseUrl, u"history");
    if (!url)
        throw invalidUrl();
    const QJsonObject body = historyRequestBody(pageSize, page, keyword, startTime, endTime, includeDeleted);
    logLine(component, QStringLiteral("Requesting transcription history."));
    QNetworkRequest request(*url);
    const QString requestId = prepareJsonPost(request, anonKey, accessToken);
    logLine(component, QStringLiteral("requestId=") + requestId);

    const HttpResponse reply = co_await HttpResponse::fetch(
        &m_session, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), m_requestTimeout);
    // A failed reply surfaces as unavailable with the HTTP status, or -1 when no HTTP answer came.
    if (!reply.succeeded()) {
        logLine(component,
                QStringLiteral("Request failed with status=%1, requestId=%2").arg(statusOf(reply)).arg(requestId));
        throw unavailable(statusOf(reply));
    }
    // A body that parses but breaks the page rules counts as undecodable, not as a network
    // failure. The rules are too many rows, inconsistent paging or a bad record.
    auto decoded = HistoryResponse::decode(reply.body, pageSize);
    if (!decoded) {
        logLine(component, QStringLiteral("Response could not be decoded. requestId=") + requestId);
        throw unavailable(undecodableCode);
    }
    logLine(component, QStringLiteral("Successfully decoded response with %1 items").arg(decoded->data.size()));
    HistoryResponse result = std::move(*decoded);
    co_return result;
}

QCoro::Task<void> HistoryService::deleteTranscription(QString baseUrl, QString anonKey, QString accessToken,
                                                      qint64 recordId)
{
    const auto url = endpoint(baseUrl, u"delete-transcription");
    if (!url)
        throw invalidUrl();
    QNetworkRequest request(*url);
    const QString requestId = prepareJsonPost(request, anonKey, accessToken);
    const QJsonObject body{{QStringLiteral("idToDelete"), recordId}};
    const HttpResponse reply = co_await HttpResponse::fetch(
        &m_session, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), m_requestTimeout);
    if (!reply.succeeded()) {
        logLine(component,
                QStringLiteral("Delete failed with status=%1, requestId=%2").arg(statusOf(reply)).arg(requestId));
        throw unavailable(statusOf(reply));
    }
}

// The key starts at the first path segment that is a canonical UUID and keeps every segment after
// it. For /a/b/<uuid>/clip.m4a the key is <uuid>/clip.m4a. The path is fully decoded and empty
// segments are dropped first.
std::optional<QString> HistoryService::storageObjectKey(const QUrl &audioUrl)
{
    const QStringList segments = audioUrl.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (isCanonicalUuid(segments.at(i)))
            return segments.mid(i).join(u'/');
    }
    return std::nullopt;
}

// Each refusal has its own code: an unparsable stored URL, no key in its path, or a presigned link
// off the backend's storage.
QCoro::Task<QString> HistoryService::presignedAudioURL(QString storedAudioUrl)
{
    const QUrl url(storedAudioUrl, QUrl::StrictMode);
    if (storedAudioUrl.isEmpty() || !url.isValid())
        throw invalidAudioUrl(unparsableAudioUrlCode);
    const auto key = storageObjectKey(url);
    if (!key)
        throw invalidAudioUrl(audioUrlWithoutKeyCode);

    supabase::FunctionInvokeOptions options;
    options.method = "GET";
    options.query = {{QStringLiteral("filename"), *key}};
    supabase::FunctionResponse response;
    try {
        response = co_await functions().invoke(QStringLiteral("presign-download"), options);
    } catch (const supabase::FunctionsError &error) {
        if (error.kind() == supabase::FunctionsError::Kind::Http)
            throw DomainError(domain, error.status(),
                              QStringLiteral("Audio playback is temporarily unavailable. Please try again."));
        throw;
    }
    const auto link = PresignResp::decode(response.body);
    if (!link)
        throw DecodingError(QStringLiteral("PresignResp"));
    if (!isPlayableAudioLink(QUrl(link->url, QUrl::StrictMode), functions().baseUrl())) {
        logLine(component, QStringLiteral("Refused an audio link that is not on the backend's storage."));
        throw invalidAudioUrl(unplayableLinkCode);
    }
    co_return link->url;
}

bool HistoryService::isPlayableAudioLink(const QUrl &link, const QUrl &backend)
{
    if (!link.isValid() || link.host().isEmpty() || !link.userInfo().isEmpty())
        return false;
    const bool https = link.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    if (backend.host().isEmpty())
        return https;
    return link.host().compare(backend.host(), Qt::CaseInsensitive) == 0
           && (https || link.scheme().compare(backend.scheme(), Qt::CaseInsensitive) == 0);
}

} // namespace tindrel
