/*
 * Opens a Qt SQLite connection under a name unique to each instance and refuses a file whose
 * schema is newer than this build. Otherwise it runs the pending migration steps in one
 * transaction and only then creates the stores, which all share that connection. Failures end up
 * as text in m_error, which isOpen and errorText report. Settings, copies and caller transactions
 * use the same connection.
 */
#include "Database.h"

#include "Migrations.h"
#include "SqlSupport.h"

#include "core/Log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tindrel::localbackend {

// Qt keys connections by name, so the random suffix lets several databases, such as in-memory
// ones, exist side by side.
Database::Database(const QString &path)
    : m_connectionName(QStringLiteral("localbackend-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    // The version is read before anything else touches the file: a database of a newer
    // build is left exactly as it is (even the journal mode is part of the file).
    const int version = schemaVersion();
    // Example: a file at user_version 7, while the latest step here is 6, is closed untouched.
    if (version > latestSchemaVersion()) {
        m_error = QStringLiteral("The database %1 has schema version %2, but this build knows versions up to %3. "
                                 "It was made by a newer tindrel-localbackend; use that one, or another --data "
                                 "folder. The database was not changed.")
                      .arg(path)
                      .arg(version)
                      .arg(latestSchemaVersion());
        m_db.close();
        return;
    }
    // migrate turns foreign keys off for its rebuilds, so they are enabled only afterwards. If any
    // of these steps fails, the stores stay unset and isOpen is false.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !migrate()
        || !exec(QStringLiteral("PRAGMA foreign_keys=ON")))
        return;
    m_users = std::make_unique<UserStore>(m_db);
    m_sessions = std::make_unique<SessionStore>(m_db);
    m_flowStates = std::make_unique<FlowStateStore>(m_db);
    m_transcriptions = std::make_unique<TranscriptionStore>(m_db);
    m_uploadSlots = std::make_unique<UploadSlotStore>(m_db);
    m_usage = std::make_unique<UsageStore>(m_db);
    m_billing = std::make_unique<BillingStore>(m_db);
    m_retention = std::make_unique<RetentionStore>(m_db);
}

// The stores each hold a copy of the connection handle, so they and m_db are released before
// removeDatabase drops the named connection.
Database::~Database()
{
    m_users.reset();
    m_sessions.reset();
    m_flowStates.reset();
    m_transcriptions.reset();
    m_uploadSlots.reset();
    m_usage.reset();
    m_billing.reset();
    m_retention.reset();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::isOpen() const { return m_db.isOpen() && m_error.isEmpty(); }

QString Database::errorText() const { return m_error; }

// A new file or in-memory database reports 0, so every migration step runs. A failed read also
// counts as 0.
int Database::schemaVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool Database::setReadOnly(bool readOnly)
{
    QSqlQuery query(m_db);
    return query.exec(readOnly ? QStringLiteral("PRAGMA query_only=ON") : QStringLiteral("PRAGMA query_only=OFF"));
}

bool Database::copyTo(const QString &path)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("VACUUM INTO ?")))
        return false;
    query.addBindValue(path);
    return query.exec();
}

bool Database::exec(const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement)) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

bool Database::migrate()
{
    // Example: from 2 with latest 6 runs steps 3 to 6, and an up-to-date file returns at once.
    const int from = schemaVersion();
    if (from == latestSchemaVersion())
        return true;
    // Tables are rebuilt under foreign keys that are off (SQLite ignores this pragma inside
    // a transaction); the check before the commit makes sure nothing dangles.
    exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return false;
    }
    // Prefixes the SQLite message with its context, as in "Could not bring the database up to date
    // (step 3): …", then undoes every step taken so far.
    auto fail = [this](const QString &what) {
        m_error = QStringLiteral("Could not bring the database up to date (%1): %2").arg(what, m_error);
        m_db.rollback();
        return false;
    };
    for (const Migration &step : migrations()) {
        if (step.version <= from)
            continue;
        for (const QString &statement : step.statements) {
            if (!exec(statement))
                return fail(QStringLiteral("step %1").arg(step.version));
        }
    }
    QSqlQuery check(m_db);
    // foreign_key_check returns one row per dangling reference, so any row at all fails the
    // upgrade.
    if (!check.exec(QStringLiteral("PRAGMA foreign_key_check")) || check.next()) {
        m_error = QStringLiteral("a row refers to a missing one");
        return fail(QStringLiteral("foreign keys"));
    }
    // The version is written inside the same transaction, so a rollback leaves schema and
    // user_version as they were and the next start retries the same steps.
    if (!exec(QStringLiteral("PRAGMA user_version = %1").arg(latestSchemaVersion())))
        return fail(QStringLiteral("version"));
    if (!m_db.commit()) {
        m_error = m_db.lastError().text();
        return fail(QStringLiteral("commit"));
    }
    // A fresh database starts at 0, so creating it is not logged as an upgrade.
    if (from > 0)
        logLine(u"LocalBackend",
                QStringLiteral("Database upgraded from schema %1 to %2").arg(from).arg(latestSchemaVersion()));
    return true;
}

bool Database::transaction(const std::function<bool()> &work)
{
    if (!m_db.transaction())
        return false;
    // A failed commit is rolled back too, so the work is stored entirely or not at all.
    if (!work() || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

std::optional<QString> Database::setting(const QString &key)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key}) || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void Database::setSetting(const QString &key, const QString &value)
{
    QSqlQuery q(m_db);
    // INSERT OR REPLACE keeps one row per key, so a second call overwrites the value.
    sql::run(q, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), {key, value});
}

} // namespace tindrel::localbackend
