#pragma once

#include "backend/JsonMembers.h"
#include "history/HistoryItem.h"
#include "history/PageInfo.h"

#include <QList>

namespace tindrel {

// One page of the "history" function: the records and the paging block, both required.
struct HistoryResponse {
    QList<HistoryItem> data;
    PageInfo pageInfo;

    // The answer to a request for `pageSize` records. Refused, before any record is read, when
    // it holds more than that (thousands of rows held the window for minutes), and when its
    // paging contradicts itself or its rows.
    static std::optional<HistoryResponse> decode(const QByteArray &bytes, qint64 pageSize)
    {
        const auto object = json::decodeObject(bytes);
        QJsonArray data;
        QJsonObject pageInfo;
        if (!object || !json::requiredArray(*object, u"data", data)
            || !json::requiredObject(*object, u"pageInfo", pageInfo))
            return std::nullopt;
        if (data.size() > pageSize)
            return std::nullopt;
        auto info = PageInfo::fromJson(pageInfo);
        if (!info || !info->isConsistentWith(data.size()))
            return std::nullopt;
        auto items = json::decodeList<HistoryItem>(data, &HistoryItem::fromJson);
        if (!items)
            return std::nullopt;
        return HistoryResponse{std::move(*items), *info};
    }
};

} // namespace tindrel
