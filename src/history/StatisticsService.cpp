/*
 * Fetches the user's statistics: fetchStatistics checks that all three credentials are present,
 * builds the URL with statisticsUrl, adds the key and the common headers, and sends a GET. A
 * non-2xx status becomes a DomainError that carries that status. A 2xx body that fails to decode
 * becomes a DomainError with code -1001. Decoding caps the number of trend days with longestTrend
 * for today's UTC date.
 */
#include "history/StatisticsService.h"

#include "backend/HttpResponse.h"
#include "backend/RequestFrame.h"
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <QDateTime>
#include <QUrlQuery>

namespace tindrel {

namespace {
constexpr QStringView component = u"StatisticsService";

// An answer that is not HTTP counts as status -1.
int statusOf(const HttpResponse &response) { return response.status > 0 ? response.status : -1; }
const QString domain = QStringLiteral("StatisticsService");
constexpr qint64 undecodableCode = -1001;
} // namespace

StatisticsService::StatisticsService(QObject *parent) : StatisticsService(defaultRequestTimeout, parent) {}

StatisticsService::StatisticsService(std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent), m_requestTimeout(requestTimeout)
{}

QUrl StatisticsService::statisticsUrl(const QString &baseUrl, TimeRange timeRange, bool includeTrends)
{
    // Only web URLs with a host: anything else would send the token somewhere else.
    QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw DomainError(domain, 500, localized("error.statistics.invalid_url"));
    // The endpoint is appended to the encoded base path, so a base path "/api" becomes
    // "/api/functions/v1/statistics".
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/functions/v1/statistics"), QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("timeRange"), rawValue(timeRange));
    if (includeTrends)
        query.addQueryItem(QStringLiteral("trends"), QStringLiteral("true"));
    // setQuery replaces any query that the base URL carried.
    url.setQuery(query);
    if (!url.isValid())
        throw DomainError(domain, 500, localized("error.statistics.cannot_construct_url"));
    return url;
}

QCoro::Task<StatisticsResponse> StatisticsService::fetchStatistics(QString baseUrl, QString anonKey,
                                                                   QString accessToken, TimeRange timeRange,
                                                                   bool includeTrends)
{
    // Checked before the URL is built, so missing credentials give 401 even for a bad base URL.
    if (baseUrl.isEmpty() || anonKey.isEmpty() || accessToken.isEmpty())
        throw DomainError(domain, 401, localized("error.statistics.not_authenticated"));
    const QUrl url = statisticsUrl(baseUrl, timeRange, includeTrends);
    logLine(component, QStringLiteral("Making request to statistics function with timeRange: %1, includeTrends: %2")
                           .arg(rawValue(timeRange), includeTrends ? QStringLiteral("true") : QStringLiteral("false")));

    QNetworkRequest request(url);
    // A key that fails isSafeHeaderValue is left out without an error, and the request goes
    // without an apikey header.
    if (isSafeHeaderValue(anonKey))
        request.setRawHeader("apikey", anonKey.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // Adds the token and the shared headers and returns the request id, which is logged with every
    // outcome.
    const QString requestId = applyCommonHeaders(request, accessToken, QString::fromLatin1(clientPlatform));
    logLine(component, QStringLiteral("requestId=") + requestId);

    const HttpResponse reply = co_await HttpResponse::fetch(&m_session, request, "GET", {}, m_requestTimeout);
    if (!reply.succeeded()) {
        logLine(component,
                QStringLiteral("Request failed with status=%1, requestId=%2").arg(statusOf(reply)).arg(requestId));
        throw DomainError(domain, statusOf(reply), localized("error.statistics.unavailable"));
    }
    // The cap follows the window asked for: a week allows 8 days, and "all" allows the days since
    // 1970 plus 2.
    auto decoded =
        StatisticsResponse::decode(reply.body, longestTrend(timeRange, QDateTime::currentDateTimeUtc().date()));
    if (!decoded) {
        logLine(component, QStringLiteral("Response could not be decoded. requestId=") + requestId);
        throw DomainError(domain, undecodableCode, localized("error.statistics.unavailable"));
    }
    logLine(component, QStringLiteral("Successfully decoded statistics response"));
    StatisticsResponse result = std::move(*decoded);
    co_return result;
}

} // namespace tindrel
