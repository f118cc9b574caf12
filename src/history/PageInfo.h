#pragma once

#include "backend/JsonMembers.h"

namespace tindrel {

// The paging block of a history reply (camelCase on the wire); all members required.
struct PageInfo {
    qint64 totalCount = 0;
    qint64 totalPages = 0;
    qint64 currentPage = 0;
    bool hasNextPage = false;
    bool hasPrevPage = false;

    static std::optional<PageInfo> fromJson(const QJsonObject &object)
    {
        PageInfo info;
        if (!json::requiredInteger(object, u"totalCount", info.totalCount)
            || !json::requiredInteger(object, u"totalPages", info.totalPages)
            || !json::requiredInteger(object, u"currentPage", info.currentPage)
            || !json::requiredBool(object, u"hasNextPage", info.hasNextPage)
            || !json::requiredBool(object, u"hasPrevPage", info.hasPrevPage))
            return std::nullopt;
        return info;
    }

    // Whether a page of `rows` records can carry this block: no negative figure, no more rows
    // than records in all, no more pages than records.
    bool isConsistentWith(qsizetype rows) const
    {
        return totalCount >= 0 && totalPages >= 0 && currentPage >= 0 && rows <= totalCount && totalPages <= totalCount;
    }

    friend bool operator==(const PageInfo &, const PageInfo &) = default;
};

} // namespace tindrel
