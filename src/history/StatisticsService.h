#pragma once

#include "history/StatisticsServiceProtocol.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <chrono>

namespace tindrel {

// The client of the "statistics" edge function: the user's figures for a reporting window
// and, on request, one entry per day. A GET with the caller's token; holds nothing between
// calls. Failures are DomainError (domain "StatisticsService"); TransportError passes through.
class StatisticsService : public QObject, public StatisticsServiceProtocol {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    explicit StatisticsService(QObject *parent = nullptr);
    explicit StatisticsService(std::chrono::milliseconds requestTimeout, QObject *parent = nullptr);

    QCoro::Task<StatisticsResponse> fetchStatistics(QString baseUrl, QString anonKey, QString accessToken,
                                                    TimeRange timeRange, bool includeTrends) override;

    // <base path>/functions/v1/statistics?timeRange=<raw>[&trends=true], any query of the
    // base replaced. Throws DomainError for a base URL that is not a web URL.
    static QUrl statisticsUrl(const QString &baseUrl, TimeRange timeRange, bool includeTrends);

private:
    QNetworkAccessManager m_session;
    std::chrono::milliseconds m_requestTimeout;
};

} // namespace tindrel
