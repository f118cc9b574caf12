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

    static std::optional<HistoryResponse> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        QJsonArray data;
        QJsonObject pageInfo;
        if (!object || !json::requiredArray(*object, u"data", data)
            || !json::requiredObject(*object, u"pageInfo", pageInfo))
            return std::nullopt;
        auto items = json::decodeList<HistoryItem>(data, &HistoryItem::fromJson);
        auto info = PageInfo::fromJson(pageInfo);
        if (!items || !info)
            return std::nullopt;
        return HistoryResponse{std::move(*items), *info};
    }
};

} // namespace tindrel
