/*
 * Reads and writes transcription rows, their idempotency keys and retention marks through
 * sql::run, and emits changed for each row it inserts, updates or deletes. After an update the row
 * is read again with byId, so the signal carries its stored state. remove reads the row before
 * deleting it, so the signal carries what was removed. history builds one FROM and WHERE clause
 * with its bound values and shares them between the count and the page query. It uses the trigram
 * index when the keyword is long enough, and the per-day usage sums when nothing filters.
 */
#include "TranscriptionStore.h"

#include "SqlSupport.h"
#include "Timestamp.h"

#include <QJsonValue>

namespace tindrel::localbackend {
namespace {

// Positional column list matching read(): index 0 is id and index 11 is store_key, so the list and
// read() must be reordered together.
const QString columns = QStringLiteral(
    "id, user_id, text, duration, audio_url, created_at, audio_deleted_at, text_deleted_at, mode, file_size, status, "
    "store_key");

TranscriptionRecord read(const QSqlQuery &q)
{
    TranscriptionRecord row;
    row.id = q.value(0).toLongLong();
    row.userId = q.value(1).toString();
    // text is NULL after softDelete or clearTextsBefore, and optionalText keeps that as an empty
    // optional rather than an empty string.
    row.text = sql::optionalText(q.value(2));
    row.duration = q.value(3).toLongLong();
    // A NULL audio_url reads as an empty string; toJson turns an empty audioUrl back into null.
    row.audioUrl = q.value(4).toString();
    row.createdAt = sql::time(q.value(5));
    row.audioDeletedAt = sql::optionalTime(q.value(6));
    row.textDeletedAt = sql::optionalTime(q.value(7));
    row.mode = q.value(8).toString();
    row.fileSize = q.value(9).toLongLong();
    row.status = q.value(10).toString();
    row.storeKey = q.value(11).toString();
    return row;
}

// Escapes LIKE wildcards so a keyword matches literally; one pass, linear in its length.
QString likePattern(const QString &keyword)
{
    QString pattern;
    // Leaves room for every character to be escaped, plus the two surrounding % signs.
    pattern.reserve(keyword.size() * 2 + 2);
    pattern += u'%';
    // Example: the keyword 50%_off becomes %50\%\_off%, which history matches with ESCAPE '\\'.
    for (const QChar c : keyword) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

// The keyword as one FTS5 phrase: every character literal, quotes doubled.
QString trigramPhrase(const QString &keyword)
{
    QString phrase;
    phrase.reserve(keyword.size() * 2 + 2);
    // Example: say "hi" becomes "say ""hi""", so inner quotes cannot close the phrase or bring in
    // FTS5 operators.
    phrase += u'"';
    for (const QChar c : keyword) {
        if (c == u'"')
            phrase += u'"';
        phrase += c;
    }
    phrase += u'"';
    return phrase;
}

QJsonValue optionalJson(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalJson(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(postgresTimestamp(*time)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject TranscriptionRecord::toJson() const
{
    // An empty audioUrl is sent as null, in line with insert, which stores it as NULL.
    return QJsonObject{{"id", id},
                       {"user_id", userId},
                       {"text", optionalJson(text)},
                       {"duration", duration},
                       {"audio_url", audioUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(audioUrl)},
                       {"created_at", postgresTimestamp(createdAt)},
                       {"audio_deleted_at", optionalJson(audioDeletedAt)},
                       {"text_deleted_at", optionalJson(textDeletedAt)},
                       {"mode", mode},
                       {"file_size", fileSize},
                       {"status", status}};
}

qint64 TranscriptionStore::insert(TranscriptionRecord row)
{
    QSqlQuery q(m_db);
    // An absent text binds as a typed string NULL, while a present empty string is stored as empty
    // text; nullable() would turn that empty string into NULL.
    const QVariant text = row.text ? QVariant(*row.text) : QVariant(QMetaType::fromType<QString>());
    if (!sql::run(q,
                  QStringLiteral("INSERT INTO transcriptions (user_id, text, duration, audio_url, created_at, mode, "
                                 "file_size, status, store_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {row.userId, text, row.duration, sql::nullable(row.audioUrl), sql::time(row.createdAt),
                   sql::notNull(row.mode), row.fileSize, sql::notNull(row.status), sql::nullable(row.storeKey)}))
        return 0;
    // The generated id goes into both the emitted row and the return value; on failure nothing is
    // emitted and 0 is returned.
    row.id = q.lastInsertId().toLongLong();
    emit changed(Change::Insert, row);
    return row.id;
}

std::optional<TranscriptionRecord> TranscriptionStore::byId(qint64 id)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM transcriptions WHERE id = ?"), {id})
        || !q.next())
        return std::nullopt;
    return read(q);
}

std::optional<TranscriptionRecord> TranscriptionStore::byStoreKey(const QString &userId, const QString &storeKey)
{
    QSqlQuery q(m_db);
    if (!sql::run(q,
                  QStringLiteral("SELECT ") + columns
                      + QStringLiteral(" FROM transcriptions WHERE user_id = ? AND store_key = ? ORDER BY id LIMIT 1"),
                  {userId, storeKey})
        || !q.next())
        return std::nullopt;
    return read(q);
}

QList<TranscriptionRecord> TranscriptionStore::history(const HistoryQuery &query, qint64 *totalCount, bool *ok)
{
    if (ok)
        *ok = false;
    QString from = QStringLiteral(" FROM transcriptions");
    QVariantList values;
    // A keyword of three or more characters starts from the rows the trigram index names
    // (CROSS JOIN keeps that order); LIKE then decides, so both paths match alike.
    if (query.keyword.toUcs4().size() >= 3) {
        from = QStringLiteral(" FROM (SELECT rowid AS rid FROM transcriptions_text WHERE transcriptions_text MATCH ?) "
                              "AS candidates CROSS JOIN transcriptions ON transcriptions.id = candidates.rid");
        // The MATCH value is bound first because the subquery's placeholder comes before the WHERE
        // placeholders in the final statement.
        values.append(trigramPhrase(query.keyword));
    }
    QString where = QStringLiteral(" WHERE user_id = ?");
    values.append(query.userId);
    if (!query.includeDeleted)
        where += QStringLiteral(" AND text_deleted_at IS NULL");
    // Keywords shorter than three code points rely on LIKE alone over the user's rows.
    if (!query.keyword.isEmpty()) {
        where += QStringLiteral(" AND text LIKE ? ESCAPE '\\'");
        values.append(likePattern(query.keyword));
    }
    if (query.startTime) {
        where += QStringLiteral(" AND created_at >= ?");
        values.append(sql::time(*query.startTime));
    }
    if (query.endTime) {
        where += QStringLiteral(" AND created_at <= ?");
        values.append(sql::time(*query.endTime));
    }
    // totalCount is written on every path, and it is 0 when counting failed.
    QSqlQuery count(m_db);
    // Without keyword and dates the count is the user's per-day sums (one row per day and
    // mode), not a walk over every row.
    const bool unfiltered = query.keyword.isEmpty() && !query.startTime && !query.endTime;
    // When includeDeleted is set the completed column is summed, otherwise visible; the unfiltered
    // count never reads the transcriptions table.
    const bool counted =
        unfiltered ? sql::run(count,
                              QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM usage_daily WHERE user_id = ?")
                                  .arg(query.includeDeleted ? QStringLiteral("completed") : QStringLiteral("visible")),
                              {query.userId})
                   : sql::run(count, QStringLiteral("SELECT COUNT(*)") + from + where, values);
    *totalCount = counted && count.next() ? count.value(0).toLongLong() : 0;
    QSqlQuery q(m_db);
    QList<TranscriptionRecord> rows;
    // The page reuses the filter values and appends limit and offset for LIMIT ? OFFSET ?. id DESC
    // orders rows that share a created_at. A failed count also returns an empty page, so ok turns
    // true only when both queries ran.
    if (!sql::run(q,
                  QStringLiteral("SELECT ") + columns + from + where
                      + QStringLiteral(" ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"),
                  values + QVariantList{query.limit, query.offset})
        || !counted)
        return rows;
    while (q.next())
        rows.append(read(q));
    if (ok)
        *ok = true;
    return rows;
}

std::optional<std::pair<TranscriptionRecord, QString>> TranscriptionStore::byIdempotencyKey(const QString &userId,
                                                                                            const QString &key)
{
    QSqlQuery q(m_db);
    if (!sql::run(q,
                  QStringLiteral("SELECT transcription_id, store_key FROM idempotency_keys WHERE user_id = ? AND key = "
                                 "?"),
                  {userId, key})
        || !q.next())
        return std::nullopt;
    const QString storeKey = q.value(1).toString();
    // The row is fetched separately, and a key whose row no longer exists gives none, the same as
    // an unknown key.
    const auto row = byId(q.value(0).toLongLong());
    if (!row)
        return std::nullopt;
    return std::pair{*row, storeKey};
}

bool TranscriptionStore::recordIdempotencyKey(const QString &userId, const QString &key, qint64 transcriptionId,
                                              const QString &storeKey, const QDateTime &when)
{
    QSqlQuery q(m_db);
    // `when` is stored as completed_at, which forgetKeysCompletedBefore later compares against its
    // cutoff.
    return sql::run(q,
                    QStringLiteral("INSERT INTO idempotency_keys (user_id, key, transcription_id, store_key, "
                                   "completed_at) VALUES (?, ?, ?, ?, ?)"),
                    {userId, key, transcriptionId, storeKey, sql::time(when)});
}

int TranscriptionStore::forgetKeysCompletedBefore(const QDateTime &cutoff)
{
    QSqlQuery q(m_db);
    // The comparison is strict, so keys completed exactly at the cutoff are kept; returns 0 both
    // on failure and when nothing matched.
    if (!sql::run(q, QStringLiteral("DELETE FROM idempotency_keys WHERE completed_at < ?"), {sql::time(cutoff)}))
        return 0;
    return q.numRowsAffected();
}

bool TranscriptionStore::softDelete(qint64 id, const QDateTime &when)
{
    QSqlQuery q(m_db);
    // COALESCE keeps any earlier deletion time, so repeating softDelete, or calling it after a
    // retention mark, does not move text_deleted_at or audio_deleted_at.
    if (!sql::run(q,
                  QStringLiteral("UPDATE transcriptions SET text = NULL, text_deleted_at = COALESCE(text_deleted_at, "
                                 "?), audio_deleted_at = COALESCE(audio_deleted_at, ?) WHERE id = ?"),
                  {sql::time(when), sql::time(when), id}))
        return false;
    // A deleted transcription is not answered again: a retry with its key runs afresh. (Should
    // this fail, readers still treat a key of a deleted row as unknown.)
    QSqlQuery forget(m_db);
    sql::run(forget, QStringLiteral("DELETE FROM idempotency_keys WHERE transcription_id = ?"), {id});
    // Reading the row back makes the Update signal carry the NULL text and the stored deletion
    // times; true is still returned if this read fails.
    if (const auto row = byId(id))
        emit changed(Change::Update, *row);
    return true;
}

bool TranscriptionStore::remove(qint64 id)
{
    // The row is read before the delete so the Delete signal can carry its contents; an unknown id
    // returns false without running the DELETE.
    const auto row = byId(id);
    QSqlQuery q(m_db);
    if (!row || !sql::run(q, QStringLiteral("DELETE FROM transcriptions WHERE id = ?"), {id}))
        return false;
    emit changed(Change::Delete, *row);
    return true;
}

QStringList TranscriptionStore::keysOf(const QString &userId)
{
    QSqlQuery q(m_db);
    QStringList keys;
    // Rows without a store_key are skipped, so the list can be shorter than the number of rows the
    // user has.
    if (!sql::run(q, QStringLiteral("SELECT store_key FROM transcriptions WHERE user_id = ? AND store_key IS NOT NULL"),
                  {userId}))
        return keys;
    while (q.next())
        keys.append(q.value(0).toString());
    return keys;
}

QStringList TranscriptionStore::usersWithKeptData()
{
    QSqlQuery q(m_db);
    QStringList users;
    // DISTINCT lists each user once, however many kept rows that user has.
    if (!sql::run(q, QStringLiteral("SELECT DISTINCT user_id FROM transcriptions WHERE audio_deleted_at IS NULL OR "
                                    "text_deleted_at IS NULL")))
        return users;
    while (q.next())
        users.append(q.value(0).toString());
    return users;
}

QList<TranscriptionRecord> TranscriptionStore::audioKeptBefore(const QString &userId, const QDateTime &cutoff)
{
    QSqlQuery q(m_db);
    QList<TranscriptionRecord> rows;
    // created_at < cutoff is strict; rows whose text is already gone still appear while their
    // audio is kept.
    if (!sql::run(q,
                  QStringLiteral("SELECT ") + columns
                      + QStringLiteral(" FROM transcriptions WHERE user_id = ? AND audio_deleted_at IS NULL AND "
                                       "created_at < ?"),
                  {userId, sql::time(cutoff)}))
        return rows;
    while (q.next())
        rows.append(read(q));
    return rows;
}

bool TranscriptionStore::markAudioDeleted(qint64 id, const QDateTime &when)
{
    QSqlQuery q(m_db);
    // The IS NULL guard together with the row-count check returns false for an unknown id or for
    // audio already marked, so Update is emitted only for a real change.
    if (!sql::run(q,
                  QStringLiteral("UPDATE transcriptions SET audio_deleted_at = ? WHERE id = ? AND audio_deleted_at IS "
                                 "NULL"),
                  {sql::time(when), id})
        || q.numRowsAffected() != 1)
        return false;
    if (const auto row = byId(id))
        emit changed(Change::Update, *row);
    return true;
}

int TranscriptionStore::clearTextsBefore(const QString &userId, const QDateTime &cutoff, const QDateTime &when)
{
    QSqlQuery select(m_db);
    QList<qint64> ids;
    // The ids are collected first and each row is updated on its own, so a failed update is
    // skipped and the remaining rows are still processed.
    if (!sql::run(select,
                  QStringLiteral("SELECT id FROM transcriptions WHERE user_id = ? AND text_deleted_at IS NULL AND "
                                 "created_at < ?"),
                  {userId, sql::time(cutoff)}))
        return 0;
    while (select.next())
        ids.append(select.value(0).toLongLong());
    int cleared = 0;
    for (const qint64 id : std::as_const(ids)) {
        QSqlQuery q(m_db);
        if (!sql::run(q, QStringLiteral("UPDATE transcriptions SET text = NULL, text_deleted_at = ? WHERE id = ?"),
                      {sql::time(when), id}))
            continue;
        // cleared counts only the updates that succeeded, not the rows that were selected.
        ++cleared;
        if (const auto row = byId(id))
            emit changed(Change::Update, *row);
    }
    return cleared;
}

} // namespace tindrel::localbackend
