#pragma once

#include "BillingStore.h"
#include "FlowStateStore.h"
#include "RetentionStore.h"
#include "SessionStore.h"
#include "TranscriptionStore.h"
#include "UploadSlotStore.h"
#include "UsageStore.h"
#include "UserStore.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tindrel::localbackend {

// The backend's SQLite database (a file under the data folder, or in memory): the
// connection, its schema version and one store per aggregate. Opening it brings the
// schema up to date (see Migrations.h) or refuses a database made by a newer build.
// Every store method runs one statement or one transaction, so a crash never leaves
// half a change.
class Database {
public:
    // `path` empty: in memory.
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool isOpen() const;
    QString errorText() const;
    int schemaVersion();
    // Refuses every write from now on (tests of failing storage); false when not applied.
    bool setReadOnly(bool readOnly);

    // Writes a consistent copy of the whole database (in memory or not) to a new file at
    // `path`; false when it could not.
    bool copyTo(const QString &path);

    std::optional<QString> setting(const QString &key);
    void setSetting(const QString &key, const QString &value);

    UserStore &users() { return *m_users; }
    SessionStore &sessions() { return *m_sessions; }
    FlowStateStore &flowStates() { return *m_flowStates; }
    TranscriptionStore &transcriptions() { return *m_transcriptions; }
    UploadSlotStore &uploadSlots() { return *m_uploadSlots; }
    UsageStore &usage() { return *m_usage; }
    BillingStore &billing() { return *m_billing; }
    RetentionStore &retention() { return *m_retention; }

    // Runs `work` in one transaction: committed when it returns true, rolled back otherwise.
    bool transaction(const std::function<bool()> &work);

private:
    bool exec(const QString &statement);
    bool migrate();

    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_error;
    std::unique_ptr<UserStore> m_users;
    std::unique_ptr<SessionStore> m_sessions;
    std::unique_ptr<FlowStateStore> m_flowStates;
    std::unique_ptr<TranscriptionStore> m_transcriptions;
    std::unique_ptr<UploadSlotStore> m_uploadSlots;
    std::unique_ptr<UsageStore> m_usage;
    std::unique_ptr<BillingStore> m_billing;
    std::unique_ptr<RetentionStore> m_retention;
};

} // namespace tindrel::localbackend
