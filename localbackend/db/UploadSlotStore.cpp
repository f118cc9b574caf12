/*
 * Keeps upload slots in the upload_slots table: insert and remove write single rows, byId and
 * byKey read one back through read(), and the expiry queries compare expires_at with a now passed
 * by the caller. expiredKeys and removeExpired apply the same expires_at <= now test, so for an
 * unchanged now, with no slot added in between, the keys listed are those of the rows deleted.
 * pendingBytes uses the complementary expires_at > now.
 */
#include "UploadSlotStore.h"

#include "SqlSupport.h"

namespace tindrel::localbackend {
namespace {

// Shared by insert and the SELECTs, so the INSERT's placeholders and read()'s indexes both follow
// this order.
const QString columns = QStringLiteral("id, user_id, store_key, file_size, content_type, expires_at");

UploadSlotRecord read(const QSqlQuery &q)
{
    UploadSlotRecord slot;
    slot.id = q.value(0).toString();
    slot.userId = q.value(1).toString();
    slot.storeKey = q.value(2).toString();
    slot.fileSize = q.value(3).toLongLong();
    slot.contentType = q.value(4).toString();
    slot.expiresAt = sql::time(q.value(5));
    return slot;
}

// Collects column 0 of every row the query still has to return.
QStringList keys(QSqlQuery &q)
{
    QStringList list;
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

} // namespace

void UploadSlotStore::insert(const UploadSlotRecord &slot)
{
    QSqlQuery q(m_db);
    // contentType goes through notNull, so a null string is stored as empty text; expiresAt is
    // bound as UTC milliseconds.
    sql::run(q, QStringLiteral("INSERT INTO upload_slots (") + columns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?)"),
             {slot.id, slot.userId, slot.storeKey, slot.fileSize, sql::notNull(slot.contentType),
              sql::time(slot.expiresAt)});
}

std::optional<UploadSlotRecord> UploadSlotStore::byId(const QString &id)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM upload_slots WHERE id = ?"), {id})
        || !q.next())
        return std::nullopt;
    return read(q);
}

std::optional<UploadSlotRecord> UploadSlotStore::byKey(const QString &storeKey)
{
    QSqlQuery q(m_db);
    // When several slots share a key, only the first row returned is read.
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM upload_slots WHERE store_key = ?"),
                  {storeKey})
        || !q.next())
        return std::nullopt;
    return read(q);
}

void UploadSlotStore::remove(const QString &id)
{
    QSqlQuery q(m_db);
    sql::run(q, QStringLiteral("DELETE FROM upload_slots WHERE id = ?"), {id});
}

QStringList UploadSlotStore::expiredKeys(const QDateTime &now)
{
    QSqlQuery q(m_db);
    // A slot expiring exactly at now counts as expired here, and pendingBytes no longer counts it.
    if (!sql::run(q, QStringLiteral("SELECT store_key FROM upload_slots WHERE expires_at <= ?"), {sql::time(now)}))
        return {};
    return keys(q);
}

int UploadSlotStore::removeExpired(const QDateTime &now)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("DELETE FROM upload_slots WHERE expires_at <= ?"), {sql::time(now)}))
        return 0;
    return q.numRowsAffected();
}

qint64 UploadSlotStore::pendingBytes(const QString &userId, const QDateTime &now)
{
    QSqlQuery q(m_db);
    // COALESCE makes a user with no live slots sum to 0 rather than NULL, and a failed query also
    // returns 0.
    if (!sql::run(
            q,
            QStringLiteral("SELECT COALESCE(SUM(file_size), 0) FROM upload_slots WHERE user_id = ? AND expires_at > ?"),
            {userId, sql::time(now)})
        || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

QStringList UploadSlotStore::keysOf(const QString &userId)
{
    QSqlQuery q(m_db);
    // Expired slots are included too, since this query has no expiry filter.
    if (!sql::run(q, QStringLiteral("SELECT store_key FROM upload_slots WHERE user_id = ?"), {userId}))
        return {};
    return keys(q);
}

} // namespace tindrel::localbackend
