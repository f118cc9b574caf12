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
