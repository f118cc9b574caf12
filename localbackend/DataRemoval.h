#pragma once

#include <QDateTime>
#include <QString>

namespace tindrel::localbackend {

class Database;
class ObjectStore;
struct TranscriptionRecord;
struct UploadSlotRecord;

// The one place that decides which stored objects go when rows go. Rows follow their
// user through the database's cascades; objects have no such link, so every deletion that
// frees an object comes through here.
class DataRemoval {
public:
    DataRemoval(Database &db, ObjectStore &objects) : m_db(db), m_objects(objects) {}

    // The account with every row it owns (cascade) and every object of those rows and of
    // its pending uploads; false when there was no such user or the database refused.
    bool removeUser(const QString &userId);
    // A transcription deleted by its owner: the text is forgotten, the audio object goes.
    bool deleteTranscription(const TranscriptionRecord &row, const QDateTime &when);
    // An upload slot given back before it was used, with whatever was uploaded to it.
    void releaseUploadSlot(const UploadSlotRecord &slot);
    // Slots whose URL expired unused, with their objects; returns how many.
    int removeExpiredUploads(const QDateTime &now);

private:
    Database &m_db;
    ObjectStore &m_objects;
};

} // namespace tindrel::localbackend
