#include "Migrations.h"

namespace tindrel::localbackend {
namespace {

// UTC milliseconds of an ISO 8601 text (any offset); NULL stays NULL.
QString epochMs(const QString &column)
{
    return QStringLiteral("CAST(round((julianday(%1) - 2440587.5) * 86400000.0) AS INTEGER)").arg(column);
}

QList<Migration> build()
{
    QList<Migration> steps;

    // 1: the schema as it was before versions were recorded. "IF NOT EXISTS" lets a
    // database of that time (user_version 0) take this step without losing anything.
    steps.append(
        {1,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE "
                         "NOCASE, password_hash TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT "
                         "NOT NULL, last_sign_in_at TEXT, app_metadata TEXT NOT NULL DEFAULT '{}', user_metadata TEXT "
                         "NOT NULL DEFAULT '{}', flags TEXT NOT NULL DEFAULT '{}')"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
                         "users(id) ON DELETE CASCADE, method TEXT NOT NULL, created_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS refresh_tokens (token TEXT PRIMARY KEY, session_id TEXT NOT NULL "
                         "REFERENCES sessions(id) ON DELETE CASCADE, parent TEXT, revoked INTEGER NOT NULL DEFAULT 0)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS refresh_tokens_parent ON refresh_tokens(parent)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS flow_states (id TEXT PRIMARY KEY, auth_code TEXT NOT NULL UNIQUE, "
                         "challenge TEXT NOT NULL, method TEXT NOT NULL, provider TEXT NOT NULL, redirect_to TEXT NOT "
                         "NULL, user_id TEXT, created_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS transcriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id "
                         "TEXT NOT NULL, text TEXT, duration INTEGER NOT NULL DEFAULT 0, audio_url TEXT, created_at "
                         "TEXT NOT NULL, audio_deleted_at TEXT, text_deleted_at TEXT, mode TEXT NOT NULL DEFAULT "
                         "'fast', file_size INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'completed', "
                         "store_key TEXT)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS transcriptions_user ON transcriptions(user_id, created_at)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS upload_slots (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                         "store_key TEXT NOT NULL UNIQUE, file_size INTEGER NOT NULL, content_type TEXT NOT NULL, "
                         "expires_at INTEGER NOT NULL)")}});

    // 2: every time becomes UTC milliseconds (INTEGER), every user-owned table cascades
    // from its user, and refresh tokens record when they were made and revoked (for the
    // sweeper). SQLite cannot change a column's type or add a foreign key in place, so
    // those tables are rebuilt; rows of users that no longer exist cannot be shown to
    // anyone and are not carried over.
    steps.append(
        {2,
         {QStringLiteral("CREATE TABLE users_v2 (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, "
                         "password_hash TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL, updated_at INTEGER NOT "
                         "NULL, last_sign_in_at INTEGER, app_metadata TEXT NOT NULL DEFAULT '{}', user_metadata TEXT "
                         "NOT NULL DEFAULT '{}', flags TEXT NOT NULL DEFAULT '{}')"),
          QStringLiteral("INSERT INTO users_v2 SELECT id, email, password_hash, %1, %2, %3, app_metadata, "
                         "user_metadata, flags FROM users")
              .arg(epochMs(QStringLiteral("created_at")), epochMs(QStringLiteral("updated_at")),
                   epochMs(QStringLiteral("last_sign_in_at"))),
          QStringLiteral("DROP TABLE users"),
          QStringLiteral("ALTER TABLE users_v2 RENAME TO users"),

          QStringLiteral("UPDATE sessions SET created_at = created_at * 1000"),
          QStringLiteral("ALTER TABLE refresh_tokens ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0"),
          QStringLiteral("ALTER TABLE refresh_tokens ADD COLUMN revoked_at INTEGER"),
          QStringLiteral("UPDATE refresh_tokens SET created_at = (SELECT created_at FROM sessions WHERE "
                         "sessions.id = refresh_tokens.session_id)"),
          QStringLiteral("UPDATE refresh_tokens SET revoked_at = created_at WHERE revoked <> 0"),
          QStringLiteral("CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id)"),

          QStringLiteral("CREATE TABLE flow_states_v2 (id TEXT PRIMARY KEY, auth_code TEXT NOT NULL UNIQUE, "
                         "challenge TEXT NOT NULL, method TEXT NOT NULL, provider TEXT NOT NULL, redirect_to TEXT NOT "
                         "NULL, user_id TEXT REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL)"),
          QStringLiteral("INSERT INTO flow_states_v2 SELECT id, auth_code, challenge, method, provider, redirect_to, "
                         "user_id, created_at * 1000 FROM flow_states WHERE user_id IS NULL OR user_id IN (SELECT "
                         "id FROM users)"),
          QStringLiteral("DROP TABLE flow_states"),
          QStringLiteral("ALTER TABLE flow_states_v2 RENAME TO flow_states"),

          QStringLiteral("CREATE TABLE transcriptions_v2 (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL "
                         "REFERENCES users(id) ON DELETE CASCADE, text TEXT, duration INTEGER NOT NULL DEFAULT 0, "
                         "audio_url TEXT, created_at INTEGER NOT NULL, audio_deleted_at INTEGER, text_deleted_at "
                         "INTEGER, mode TEXT NOT NULL DEFAULT 'fast', file_size INTEGER NOT NULL DEFAULT 0, status "
                         "TEXT NOT NULL DEFAULT 'completed', store_key TEXT)"),
          QStringLiteral("INSERT INTO transcriptions_v2 SELECT id, user_id, text, duration, audio_url, %1, %2, %3, "
                         "mode, file_size, status, store_key FROM transcriptions WHERE user_id IN (SELECT id FROM "
                         "users)")
              .arg(epochMs(QStringLiteral("created_at")), epochMs(QStringLiteral("audio_deleted_at")),
                   epochMs(QStringLiteral("text_deleted_at"))),
          QStringLiteral("DROP TABLE transcriptions"),
          QStringLiteral("ALTER TABLE transcriptions_v2 RENAME TO transcriptions"),
          QStringLiteral("CREATE INDEX transcriptions_user ON transcriptions(user_id, created_at)"),

          QStringLiteral("CREATE TABLE upload_slots_v2 (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
                         "users(id) ON DELETE CASCADE, store_key TEXT NOT NULL UNIQUE, file_size INTEGER NOT NULL, "
                         "content_type TEXT NOT NULL, expires_at INTEGER NOT NULL)"),
          QStringLiteral("INSERT INTO upload_slots_v2 SELECT id, user_id, store_key, file_size, content_type, "
                         "expires_at * 1000 FROM upload_slots WHERE user_id IN (SELECT id FROM users)"),
          QStringLiteral("DROP TABLE upload_slots"),
          QStringLiteral("ALTER TABLE upload_slots_v2 RENAME TO upload_slots"),
          QStringLiteral("CREATE INDEX upload_slots_user ON upload_slots(user_id, expires_at)")}});

    // 3: statistics and the history filters. Failed transcriptions get a table of their
    // own (they are not records a user can list). `usage_daily` sums each user's
    // transcriptions per UTC day and mode, kept by triggers, so statistics (and the count of
    // an unfiltered history) read a row per day instead of every record; `visible` counts
    // the rows whose text is not deleted. `day` is created_at / 86400000: the UTC day number.
    // The history list reads the visible rows (text not deleted) through a partial index.
    const QString dayOf = QStringLiteral("%1.created_at / 86400000");
    const QString stored = QStringLiteral("CASE WHEN %1.audio_deleted_at IS NULL THEN %1.file_size ELSE 0 END");
    const QString visible = QStringLiteral("(%1.text_deleted_at IS NULL)");
    // Adds (sign 1) or takes away (sign -1) one row's share. Taking away only updates: the
    // day's row exists, and an insert could name a user a cascade is deleting.
    const auto addRow = [&](const QString &row) {
        return QStringLiteral("INSERT INTO usage_daily (user_id, day, mode, completed, duration, stored_bytes, "
                              "visible) VALUES (%1.user_id, %2, %1.mode, 1, %1.duration, %3, %4) ON CONFLICT "
                              "(user_id, day, mode) DO UPDATE SET completed = completed + 1, duration = duration + "
                              "excluded.duration, stored_bytes = stored_bytes + excluded.stored_bytes, visible = "
                              "visible + excluded.visible;")
            .arg(row, dayOf.arg(row), stored.arg(row), visible.arg(row));
    };
    const auto removeRow = [&](const QString &row) {
        return QStringLiteral("UPDATE usage_daily SET completed = completed - 1, duration = duration - %1.duration, "
                              "stored_bytes = stored_bytes - %3, visible = visible - %4 WHERE user_id = %1.user_id "
                              "AND day = %2 AND mode = %1.mode;")
            .arg(row, dayOf.arg(row), stored.arg(row), visible.arg(row));
    };
    steps.append(
        {3,
         {QStringLiteral("CREATE TABLE transcription_failures (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT "
                         "NULL REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL, mode TEXT NOT "
                         "NULL, duration INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '')"),
          QStringLiteral("CREATE INDEX transcription_failures_user ON transcription_failures(user_id, created_at)"),
          QStringLiteral(
              "CREATE TABLE usage_daily (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, day "
              "INTEGER NOT NULL, mode TEXT NOT NULL, completed INTEGER NOT NULL DEFAULT 0, failed INTEGER "
              "NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0, stored_bytes INTEGER NOT NULL "
              "DEFAULT 0, visible INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_id, day, mode)) WITHOUT ROWID"),
          QStringLiteral("INSERT INTO usage_daily (user_id, day, mode, completed, duration, stored_bytes, visible) "
                         "SELECT t.user_id, %1, t.mode, COUNT(*), SUM(t.duration), SUM(%2), SUM(%3) FROM "
                         "transcriptions t GROUP BY 1, 2, 3")
              .arg(dayOf.arg(QStringLiteral("t")), stored.arg(QStringLiteral("t")), visible.arg(QStringLiteral("t"))),
          QStringLiteral("CREATE TRIGGER usage_after_insert AFTER INSERT ON transcriptions BEGIN %1 END")
              .arg(addRow(QStringLiteral("NEW"))),
          QStringLiteral("CREATE TRIGGER usage_after_update AFTER UPDATE OF user_id, created_at, mode, duration, "
                         "file_size, audio_deleted_at, text_deleted_at ON transcriptions BEGIN %1 %2 END")
              .arg(removeRow(QStringLiteral("OLD")), addRow(QStringLiteral("NEW"))),
          QStringLiteral("CREATE TRIGGER usage_after_delete AFTER DELETE ON transcriptions BEGIN %1 END")
              .arg(removeRow(QStringLiteral("OLD"))),
          QStringLiteral("CREATE TRIGGER usage_after_failure AFTER INSERT ON transcription_failures BEGIN INSERT INTO "
                         "usage_daily (user_id, day, mode, failed) VALUES (NEW.user_id, NEW.created_at / 86400000, "
                         "NEW.mode, 1) ON CONFLICT (user_id, day, mode) DO UPDATE SET failed = failed + 1; END"),
          QStringLiteral(
              "CREATE TRIGGER usage_after_failure_delete AFTER DELETE ON transcription_failures BEGIN UPDATE "
              "usage_daily SET failed = failed - 1 WHERE user_id = OLD.user_id AND day = OLD.created_at / "
              "86400000 AND mode = OLD.mode; END"),
          QStringLiteral("CREATE INDEX transcriptions_user_visible ON transcriptions(user_id, created_at) WHERE "
                         "text_deleted_at IS NULL"),
          // The keyword filter: a trigram index of the texts finds the candidate rows of a
          // keyword of three or more characters without reading every row of the user.
          QStringLiteral("CREATE VIRTUAL TABLE transcriptions_text USING fts5(text, content='transcriptions', "
                         "content_rowid='id', tokenize='trigram')"),
          QStringLiteral("INSERT INTO transcriptions_text(transcriptions_text) VALUES ('rebuild')"),
          QStringLiteral("CREATE TRIGGER transcriptions_text_insert AFTER INSERT ON transcriptions BEGIN INSERT INTO "
                         "transcriptions_text(rowid, text) VALUES (NEW.id, NEW.text); END"),
          QStringLiteral("CREATE TRIGGER transcriptions_text_delete AFTER DELETE ON transcriptions BEGIN INSERT INTO "
                         "transcriptions_text(transcriptions_text, rowid, text) VALUES ('delete', OLD.id, OLD.text); "
                         "END"),
          QStringLiteral("CREATE TRIGGER transcriptions_text_update AFTER UPDATE OF text ON transcriptions BEGIN "
                         "INSERT INTO transcriptions_text(transcriptions_text, rowid, text) VALUES ('delete', OLD.id, "
                         "OLD.text); INSERT INTO transcriptions_text(rowid, text) VALUES (NEW.id, NEW.text); END")}});

    // 4: plans and credits, retention choices and the billing provider's events. A user
    // without a subscription row is on the free plan. Each transcription's credits are kept
    // beside it (rows that existed before cost nothing). Processed provider events are kept
    // by id so a redelivered event changes nothing. A charge outlives its transcription's
    // deletion by the user: deleting a record gives no credits back.
    steps.append(
        {4,
         {QStringLiteral("CREATE TABLE subscriptions (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, "
                         "plan TEXT NOT NULL, status TEXT NOT NULL, renews INTEGER NOT NULL DEFAULT 0, started_at "
                         "INTEGER NOT NULL, paid_through_at INTEGER, access_ends_at INTEGER, credits_total INTEGER, "
                         "provider_subscription_id TEXT, revoked_reason TEXT, updated_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE credit_charges (transcription_id INTEGER PRIMARY KEY, user_id TEXT NOT "
                         "NULL REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL, mode TEXT NOT "
                         "NULL, seconds INTEGER NOT NULL, credits "
                         "INTEGER NOT NULL)"),
          QStringLiteral("CREATE INDEX credit_charges_user ON credit_charges(user_id, created_at)"),
          QStringLiteral("CREATE TABLE billing_events (event_id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
                         "users(id) ON DELETE CASCADE, name TEXT NOT NULL, received_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE INDEX billing_events_user ON billing_events(user_id)"),
          QStringLiteral("CREATE TABLE retention_settings (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE "
                         "CASCADE, audio_days INTEGER NOT NULL, text_days INTEGER NOT NULL, updated_at INTEGER NOT "
                         "NULL)"),
          QStringLiteral("CREATE INDEX transcriptions_audio_kept ON transcriptions(created_at) WHERE audio_deleted_at "
                         "IS NULL"),
          QStringLiteral("CREATE INDEX transcriptions_text_kept ON transcriptions(created_at) WHERE text_deleted_at "
                         "IS NULL")}});

    // 5: a transcription is found by its object's key (a repeated "transcribe_stored", and
    // the objects to remove with a user) without reading every row of that user. Not
    // unique: databases of earlier builds may hold a key twice.
    steps.append({5,
                  {QStringLiteral("CREATE INDEX transcriptions_store_key ON transcriptions(user_id, store_key) WHERE "
                                  "store_key IS NOT NULL")}});

    // 6: idempotency keys of transcription requests. A key the client sends again answers
    // with the row it made, never a second row or charge. Keys in flight live in memory
    // only (a crash must not leave a key that refuses every retry); a stored key goes with
    // its row and its user.
    steps.append({6,
                  {QStringLiteral("CREATE TABLE idempotency_keys (user_id TEXT NOT NULL REFERENCES users(id) ON "
                                  "DELETE CASCADE, key TEXT NOT NULL, transcription_id INTEGER NOT NULL REFERENCES "
                                  "transcriptions(id) ON DELETE CASCADE, store_key TEXT NOT NULL, completed_at "
                                  "INTEGER NOT NULL, PRIMARY KEY (user_id, key))"),
                   QStringLiteral("CREATE INDEX idempotency_keys_transcription ON idempotency_keys(transcription_id)"),
                   QStringLiteral("CREATE INDEX idempotency_keys_completed ON idempotency_keys(completed_at)")}});
    return steps;
}

} // namespace

const QList<Migration> &migrations()
{
    static const QList<Migration> steps = build();
    return steps;
}

int latestSchemaVersion() { return migrations().isEmpty() ? 0 : migrations().constLast().version; }

} // namespace tindrel::localbackend
