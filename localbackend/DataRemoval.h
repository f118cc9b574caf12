#pragma once

#include "db/RetentionStore.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tindrel::localbackend {

class Database;
class ObjectStore;
struct TranscriptionRecord;
struct UploadSlotRecord;
struct UserRecord;

// The one place that decides which stored objects go when rows go. Rows follow their
// user through the database's cascades; objects have no such link, so every deletion that
// frees an object comes through here.
class DataRemoval {
public:
    DataRemoval(Database &db, ObjectStore &objects) : m_db(db), m_objects(objects) {}

    // The account with every row it owns (sessions, refresh tokens, records, plan: one
    // statement, so all or nothing) and, after that, every object of those rows and of its
    // pending uploads and its realtime sockets; false when there was no such user or the
    // database refused.
    bool removeUser(const QString &userId);
    // Closes a user's realtime sockets (set by the server; nothing when unset).
    void setRealtimeDisconnect(std::function<int(const QString &userId)> disconnect)
    {
        m_realtimeDisconnect = std::move(disconnect);
    }

    // Retention: audio recorded before each user's audio days leaves storage, texts older
    // than the text days are forgotten; `daysOf` gives a user's days. Returns the counts.
    struct Retained {
        int audio = 0;
        int texts = 0;
    };
    Retained applyRetention(const QDateTime &now, const std::function<RetentionDays(const UserRecord &)> &daysOf);
    // A transcription deleted by its owner: the text is forgotten, the audio object goes.
    bool deleteTranscription(const TranscriptionRecord &row, const QDateTime &when);
    // An upload slot given back before it was used, with whatever was uploaded to it.
    void releaseUploadSlot(const UploadSlotRecord &slot);
    // Slots whose URL expired unused, with their objects; returns how many.
    int removeExpiredUploads(const QDateTime &now);

private:
    Database &m_db;
    ObjectStore &m_objects;
    std::function<int(const QString &)> m_realtimeDisconnect;
};

} // namespace tindrel::localbackend
