/*
 * Removes rows together with the audio objects they name, so the database and the object store
 * stay in step. In every path the database change comes first and the objects go after it. Stored
 * keys are collected or rows are marked before anything is deleted, because objects have no link
 * back to their rows.
 */
#include "DataRemoval.h"

#include "ObjectStore.h"
#include "StorageApi.h"
#include "db/Database.h"

namespace tindrel::localbackend {

bool DataRemoval::removeUser(const QString &userId)
{
    // Keys first: once the rows are gone nothing names the objects any more.
    const QStringList keys = m_db.transcriptions().keysOf(userId) + m_db.uploadSlots().keysOf(userId);
    // A refused removal returns before any object goes, so the objects stay with their rows.
    if (!m_db.users().remove(userId))
        return false;
    for (const QString &key : keys)
        m_objects.remove(StorageApi::audioBucket, key);
    // Sockets are closed only after the account and its objects are gone.
    if (m_realtimeDisconnect)
        m_realtimeDisconnect(userId);
    return true;
}

DataRemoval::Retained DataRemoval::applyRetention(const QDateTime &now,
                                                  const std::function<RetentionDays(const UserRecord &)> &daysOf)
{
    Retained removed;
    // Each user with kept data gets their own day counts from daysOf. With 30 audio days, audio
    // recorded more than 30 days before now is removed.
    for (const QString &userId : m_db.transcriptions().usersWithKeptData()) {
        const auto user = m_db.users().byId(userId);
        if (!user)
            continue;
        const RetentionDays days = daysOf(*user);
        for (const TranscriptionRecord &row : m_db.transcriptions().audioKeptBefore(userId, now.addDays(-days.audio))) {
            // The row says the audio is gone before the object goes: a failure in between
            // leaves an unreachable object, never a record pointing at nothing.
            if (!m_db.transcriptions().markAudioDeleted(row.id, now))
                continue;
            if (!row.storeKey.isEmpty())
                m_objects.remove(StorageApi::audioBucket, row.storeKey);
            ++removed.audio;
        }
        removed.texts += m_db.transcriptions().clearTextsBefore(userId, now.addDays(-days.text), now);
    }
    return removed;
}

bool DataRemoval::deleteTranscription(const TranscriptionRecord &row, const QDateTime &when)
{
    if (!m_db.transcriptions().softDelete(row.id, when))
        return false;
    if (!row.storeKey.isEmpty())
        m_objects.remove(StorageApi::audioBucket, row.storeKey);
    return true;
}

void DataRemoval::releaseUploadSlot(const UploadSlotRecord &slot)
{
    m_db.uploadSlots().remove(slot.id);
    m_objects.remove(StorageApi::audioBucket, slot.storeKey);
}

int DataRemoval::removeExpiredUploads(const QDateTime &now)
{
    // Keys are read before the rows are removed, since afterwards nothing names those objects; the
    // returned count is the number of rows removed.
    const QStringList keys = m_db.uploadSlots().expiredKeys(now);
    const int removed = m_db.uploadSlots().removeExpired(now);
    for (const QString &key : keys)
        m_objects.remove(StorageApi::audioBucket, key);
    return removed;
}

} // namespace tindrel::localbackend
