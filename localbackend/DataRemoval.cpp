#include "DataRemoval.h"

#include "ObjectStore.h"
#include "StorageApi.h"
#include "db/Database.h"

namespace tindrel::localbackend {

bool DataRemoval::removeUser(const QString &userId)
{
    // Keys first: once the rows are gone nothing names the objects any more.
    const QStringList keys = m_db.transcriptions().keysOf(userId) + m_db.uploadSlots().keysOf(userId);
    if (!m_db.users().remove(userId))
        return false;
    for (const QString &key : keys)
        m_objects.remove(StorageApi::audioBucket, key);
    return true;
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
    const QStringList keys = m_db.uploadSlots().expiredKeys(now);
    const int removed = m_db.uploadSlots().removeExpired(now);
    for (const QString &key : keys)
        m_objects.remove(StorageApi::audioBucket, key);
    return removed;
}

} // namespace tindrel::localbackend
