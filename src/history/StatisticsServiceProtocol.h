#pragma once

#include "history/StatisticsResponse.h"
#include "history/TimeRange.h"

#include <QCoroTask>

namespace tindrel {

// The statistics client as the statistics screen sees it (tests give the screen their own).
class StatisticsServiceProtocol {
public:
    virtual ~StatisticsServiceProtocol() = default;

    virtual QCoro::Task<StatisticsResponse> fetchStatistics(QString baseUrl, QString anonKey, QString accessToken,
                                                            TimeRange timeRange, bool includeTrends) = 0;
};

} // namespace tindrel
