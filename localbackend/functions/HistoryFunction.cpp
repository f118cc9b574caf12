// "history": a page of the caller's transcriptions, newest first, with filters.

#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "JsonFields.h"
#include "Timestamp.h"
#include "db/Database.h"

#include <QJsonArray>

namespace tindrel::localbackend {
namespace {

// Longer than any search a person types; longer ones only cost the server.
constexpr qsizetype maxKeywordLength = 400;

void history(const FunctionCall &call)
{
    const QJsonObject &body = call.body();
    bool typesOk = true;
    HistoryQuery query;
    query.userId = call.user().id;
    // Missing fields fall back to limit 20 and offset 0; the type results of every field are
    // gathered in typesOk and judged once below.
    query.limit = jsonInteger(body, "limit", 20, &typesOk);
    query.offset = jsonInteger(body, "offset", 0, &typesOk);
    query.keyword = jsonString(body, "keyword", &typesOk).trimmed();
    const QString start = jsonString(body, "start_time", &typesOk).trimmed();
    const QString end = jsonString(body, "end_time", &typesOk).trimmed();
    const QJsonValue includeDeleted = body.value(QStringLiteral("include_deleted"));
    // Absent and null count as false; any non-boolean value is a type error.
    if (!includeDeleted.isUndefined() && !includeDeleted.isNull() && !includeDeleted.isBool())
        typesOk = false;
    query.includeDeleted = includeDeleted.toBool(false);
    if (!typesOk) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("A filter has the wrong type"));
        return;
    }
    // The length is checked after trimming, so surrounding spaces do not count.
    if (query.keyword.size() > maxKeywordLength) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("keyword must be at most %1 characters").arg(maxKeywordLength));
        return;
    }
    // limit >= 1 also keeps the divisions for totalPages and currentPage below away from zero.
    if (query.limit < 1 || query.limit > 100 || query.offset < 0) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("limit must be 1 to 100 and offset not negative"));
        return;
    }
    if (!start.isEmpty()) {
        query.startTime = parseTimestamp(start);
        if (!query.startTime) {
            call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("start_time is not a timestamp"));
            return;
        }
    }
    if (!end.isEmpty()) {
        query.endTime = parseTimestamp(end);
        if (!query.endTime) {
            call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("end_time is not a timestamp"));
            return;
        }
        // Moves the end one day forward less a millisecond, so a bare yyyy-MM-dd end (10
        // characters), parsed as the start of that day, covers the whole day.
        if (end.size() == 10) // a bare date includes the whole day
            query.endTime = query.endTime->addDays(1).addMSecs(-1);
    }
    qint64 total = 0;
    bool found = false;
    // total receives the number of all matching rows, not just this page's; found false means the
    // read failed, which is reported as 500 rather than as an empty page.
    const QList<TranscriptionRecord> rows = call.db().transcriptions().history(query, &total, &found);
    if (!found) {
        call.fail(500, QStringLiteral("database_error"), QStringLiteral("The history could not be read"));
        return;
    }
    QJsonArray data;
    for (const TranscriptionRecord &row : rows)
        data.append(row.toJson());
    // Ceiling division: total 45 and limit 20 give (45 + 19) / 20 = 3 pages; offset 40 gives
    // currentPage 40 / 20 + 1 = 3 and hasNextPage 40 + 20 < 45, which is false.
    const qint64 totalPages = (total + query.limit - 1) / query.limit;
    const QJsonObject pageInfo{{"totalCount", total},
                               {"totalPages", totalPages},
                               {"currentPage", query.offset / query.limit + 1},
                               {"hasNextPage", query.offset + query.limit < total},
                               {"hasPrevPage", query.offset > 0}};
    call.ok(QJsonObject{{"data", data}, {"pageInfo", pageInfo}});
}

} // namespace

EdgeFunction historyFunction()
{
    // Any method; a JSON object body of up to 1 MiB.
    return {QStringLiteral("history"), {}, EdgeFunction::Body::JsonObject, qint64{1024} * 1024, &history};
}

} // namespace tindrel::localbackend
