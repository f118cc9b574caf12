// The local backend's database: upgrades of stored databases, refusal of newer ones, the
// cascade from a user to everything they own, and the change signal of transcriptions.
#include "DataRemoval.h"
#include "ObjectStore.h"
#include "StorageApi.h"
#include "db/Database.h"
#include "db/Migrations.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

using namespace tindrel::localbackend;

namespace {

// The schema as the backend made it before versions were recorded (user_version 0),
// written out here as it was, so the upgrade is tested against the real thing.
// Long statements are split over adjacent literals on purpose, which the check takes for a
// missing comma.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const QStringList unversionedSchema = {
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL "
    "DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_sign_in_at TEXT, app_metadata TEXT NOT NULL "
    "DEFAULT '{}', user_metadata TEXT NOT NULL DEFAULT '{}', flags TEXT NOT NULL DEFAULT '{}')",
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, method "
    "TEXT NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE refresh_tokens (token TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE "
    "CASCADE, parent TEXT, revoked INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX refresh_tokens_parent ON refresh_tokens(parent)",
    "CREATE TABLE flow_states (id TEXT PRIMARY KEY, auth_code TEXT NOT NULL UNIQUE, challenge TEXT NOT NULL, method "
    "TEXT NOT NULL, provider TEXT NOT NULL, redirect_to TEXT NOT NULL, user_id TEXT, created_at INTEGER NOT NULL)",
    "CREATE TABLE transcriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, text TEXT, duration "
    "INTEGER NOT NULL DEFAULT 0, audio_url TEXT, created_at TEXT NOT NULL, audio_deleted_at TEXT, text_deleted_at "
    "TEXT, mode TEXT NOT NULL DEFAULT 'fast', file_size INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT "
    "'completed', store_key TEXT)",
    "CREATE INDEX transcriptions_user ON transcriptions(user_id, created_at)",
    "CREATE TABLE upload_slots (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, store_key TEXT NOT NULL UNIQUE, file_size "
    "INTEGER NOT NULL, content_type TEXT NOT NULL, expires_at INTEGER NOT NULL)",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

const QString alice = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString bob = QStringLiteral("22222222-2222-4222-8222-222222222222");

// Parses an ISO 8601 text with milliseconds and converts it to UTC, so every fixture time compares
// as the same instant whatever the local zone; an unparseable text gives an invalid QDateTime.
QDateTime utc(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC(); }

// Runs statements on a plain connection to `path` (no migrations).
bool execRaw(const QString &path, const QStringList &statements, QString *error)
{
    // Once a statement fails, `ok` stays false and the later statements are skipped, so `*error`
    // names the first failing statement.
    bool ok = true;
    {
        // The connection lives inside its own block so the handle and its queries are destroyed
        // before `removeDatabase`; Qt warns about a connection that is still in use otherwise. The
        // name "raw" keeps it apart from the connection `Database` opens.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(statement)) {
                *error = statement + QStringLiteral(": ") + query.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    // Frees the name "raw" so the next call can add a connection under it again.
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

// SQLite's plan for `statement` on a plain connection to `path`, one step a line.
QString queryPlan(const QString &path, const QString &statement)
{
    // Used to prove that a migration built an index; it opens its own connection, so it must run
    // after any `Database` on the same file is closed.
    QStringList steps;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
        db.setDatabaseName(path);
        const bool open = db.open();
        QSqlQuery query(db);
        // If opening or preparing fails, the result holds a single "error:" line, because `next()`
        // then yields nothing.
        if (!open || !query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + statement))
            steps.append(QStringLiteral("error: ") + query.lastError().text());
        // Column 3 of SQLite's EXPLAIN QUERY PLAN output is the readable detail text, such as the
        // index used and the columns it is searched by.
        while (query.next())
            steps.append(query.value(3).toString());
        // Releases the statement before closing, so `removeDatabase` finds the connection unused.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
    return steps.join(u'\n');
}

// SHA-256 of the whole file, or an empty array if it cannot be read; comparing two hashes shows
// that a file was not changed at all.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A completed "fast" row with text "hello", created on 1 April 2026 at 09:00 UTC; `key` becomes
// its store key and may be empty. Callers set any other sizes they need.
TranscriptionRecord transcriptionOf(const QString &userId, const QString &key)
{
    TranscriptionRecord row;
    row.userId = userId;
    row.text = QStringLiteral("hello");
    row.createdAt = utc(QStringLiteral("2026-04-01T09:00:00.000Z"));
    row.mode = QStringLiteral("fast");
    row.status = QStringLiteral("completed");
    row.storeKey = key;
    return row;
}

// Transcriptions need an existing user (see the refused insert at the end of the deletion test),
// so the tests that add rows call this first.
bool insertAlice(Database &db)
{
    UserRecord user;
    user.id = alice;
    user.email = QStringLiteral("alice@example.com");
    user.createdAt = user.updatedAt = utc(QStringLiteral("2026-04-01T09:00:00.000Z"));
    return db.users().insert(user);
}

} // namespace

class TestLocalBackendDatabase : public QObject {
    Q_OBJECT

private slots:
    // Writes the pre-version schema and rows with a plain connection, then opens the file through
    // `Database`, which must migrate it to the latest version without losing or reshaping what the
    // old rows show.
    void anUnversionedDatabaseUpgradesAndKeepsItsRows()
    {
        // The folder and the database in it are deleted when the test ends.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backend.sqlite3"));
        QString error;
        QStringList fixture = unversionedSchema;
        fixture += {
            "INSERT INTO settings VALUES ('jwt_secret', 'kept-secret-kept-secret-kept-secret-kept')",
            "INSERT INTO users VALUES ('" + alice
                + "', 'alice@example.com', 'pbkdf2$1$salt$hash', '2026-03-01T10:00:00.123Z', "
                  "'2026-03-02T11:00:00.000Z', '2026-03-02T11:00:00.000Z', '{\"provider\":\"email\"}', '{}', "
                  "'{\"quota_exceeded\":true}')",
            "INSERT INTO sessions VALUES ('s1', '" + alice + "', 'password', 1772445600)",
            "INSERT INTO refresh_tokens VALUES ('old-token-000', 's1', NULL, 1)",
            "INSERT INTO refresh_tokens VALUES ('new-token-000', 's1', 'old-token-000', 0)",
            "INSERT INTO flow_states VALUES ('f1', 'code-1', '', '', 'google', 'tindrel://cb', NULL, 1772445600)",
            "INSERT INTO transcriptions (user_id, text, duration, audio_url, created_at, mode, file_size, status, "
            "store_key) VALUES ('"
                + alice
                + "', 'first words', 3, 'http://x/a', '2026-03-01T10:05:00.456000+00:00', 'fast', 1200, "
                  "'completed', '"
                + alice + "/2026-03-01/a.m4a')",
            "INSERT INTO transcriptions (user_id, text, created_at, audio_deleted_at, text_deleted_at) VALUES ('"
                + alice
                + "', NULL, '2026-03-01T10:06:00.000000+00:00', '2026-03-03T08:00:00.000000+00:00', "
                  "'2026-03-03T08:00:00.000000+00:00')",
            "INSERT INTO upload_slots VALUES ('u1', '" + alice + "', '" + alice
                + "/2026-03-01/b.m4a', 5000, 'audio/m4a', 1772452800)",
        };
        // Written outside `Database`, so no migration runs and the file keeps user_version 0, the
        // case the upgrade has to detect.
        QVERIFY2(execRaw(path, fixture, &error), qPrintable(error));

        {
            // Scoped so this connection is closed before the file is reopened below and before
            // `queryPlan` opens its own.
            Database db(path);
            QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
            QCOMPARE(db.schemaVersion(), latestSchemaVersion());
            QCOMPARE(db.setting(QStringLiteral("jwt_secret")).value_or(QString()),
                     QStringLiteral("kept-secret-kept-secret-kept-secret-kept"));

            // The address is looked up in different case and still found, so lookups by email
            // ignore case after the upgrade.
            const auto user = db.users().byEmail(QStringLiteral("ALICE@example.com"));
            QVERIFY(user);
            QCOMPARE(user->id, alice);
            QCOMPARE(user->passwordHash, QStringLiteral("pbkdf2$1$salt$hash"));
            QCOMPARE(user->createdAt, utc(QStringLiteral("2026-03-01T10:00:00.123Z")));
            QCOMPARE(user->lastSignInAt, utc(QStringLiteral("2026-03-02T11:00:00.000Z")));
            // The flags column held JSON text; it is read back as an object with `quota_exceeded`
            // true.
            QVERIFY(user->flags.value(QStringLiteral("quota_exceeded")).toBool());

            const auto session = db.sessions().session(QStringLiteral("s1"));
            QVERIFY(session);
            // Old integer seconds (1772445600) are read as a QDateTime with the same seconds since
            // the epoch.
            QCOMPARE(session->createdAt.toSecsSinceEpoch(), 1772445600);
            // Revoked stored as 1 reads as true, and the child token is found through its `parent`
            // column.
            QVERIFY(db.sessions().refreshToken(QStringLiteral("old-token-000"))->revoked);
            QCOMPARE(db.sessions().childToken(QStringLiteral("old-token-000"))->token, QStringLiteral("new-token-000"));
            QCOMPARE(db.flowStates().byCode(QStringLiteral("code-1"))->createdAt.toSecsSinceEpoch(), 1772445600);
            QCOMPARE(db.uploadSlots().byId(QStringLiteral("u1"))->expiresAt.toSecsSinceEpoch(), 1772452800);

            HistoryQuery query;
            query.userId = alice;
            // Includes the soft-deleted row, so both fixture rows count.
            query.includeDeleted = true;
            qint64 total = 0;
            const QList<TranscriptionRecord> rows = db.transcriptions().history(query, &total);
            QCOMPARE(total, 2);
            // The protocol shows the same texts as before the upgrade.
            QCOMPARE(rows[1].toJson().value("created_at").toString(),
                     QStringLiteral("2026-03-01T10:05:00.456000+00:00"));
            QCOMPARE(rows[1].text.value_or(QString()), QStringLiteral("first words"));
            QCOMPARE(rows[0].toJson().value("text_deleted_at").toString(),
                     QStringLiteral("2026-03-03T08:00:00.000000+00:00"));
            // Times are a query now: the rows of 1 March, by date arithmetic in SQL.
            query.startTime = utc(QStringLiteral("2026-03-01T10:05:00.456Z"));
            query.endTime = utc(QStringLiteral("2026-03-01T10:05:00.456Z"));
            db.transcriptions().history(query, &total);
            QCOMPARE(total, 1);

            // The keyword index covers the rows already there.
            HistoryQuery search{alice, 20, 0, QStringLiteral("FIRST WORD"), {}, {}, true};
            QCOMPARE(db.transcriptions().history(search, &total).size(), 1);
            QCOMPARE(total, 1);

            // The per-day usage sums start from the rows already there.
            const QList<UsageDay> usage = db.usage().days(alice, QDate(2026, 3, 1), QDate(2026, 3, 31));
            // Both rows are on 1 March, so there is one day: completed 2 (both have status
            // 'completed'), duration 3 (3 + the default 0).
            QCOMPARE(usage.size(), 1);
            QCOMPARE(usage[0].day, QDate(2026, 3, 1));
            QCOMPARE(usage[0].completed, 2);
            QCOMPARE(usage[0].duration, 3);
            QCOMPARE(usage[0].storedBytes, 1200); // the purged row's audio is gone

            // Records made before plans existed cost nothing; the user starts on the free plan
            // with the default retention.
            const QDateTime march = utc(QStringLiteral("2026-03-01T00:00:00.000Z"));
            // The fixture rows carry no charges, so the March credits come to 0, and there is
            // neither a subscription nor a chosen retention yet.
            QCOMPARE(db.billing().creditsUsed(alice, march, march.addMonths(1)), 0);
            QVERIFY(!db.billing().subscription(alice));
            QVERIFY(!db.retention().chosen(alice));
            SubscriptionRecord plan;
            plan.userId = alice;
            plan.plan = QStringLiteral("monthly");
            plan.status = QStringLiteral("active");
            plan.startedAt = march;
            plan.updatedAt = march;
            QVERIFY(db.billing().saveSubscription(plan));
            // Adds a charge tied to the first fixture row; after the user is removed, the March
            // credits read 0 again, so charges go with the user too.
            QVERIFY(db.billing().recordCharge(rows[1].id, alice, march.addDays(1), QStringLiteral("fast"), 2, 2));
            QVERIFY(db.billing().recordEvent(QStringLiteral("evt-1"), alice, QStringLiteral("subscription_created"),
                                             march));
            QVERIFY(db.retention().save(alice, {3, 30}, march));

            // The upgraded tables cascade from the user.
            QVERIFY(db.users().remove(alice));
            QVERIFY(!db.billing().subscription(alice));
            QCOMPARE(db.billing().creditsUsed(alice, march, march.addMonths(1)), 0);
            QVERIFY(!db.billing().hasEvent(QStringLiteral("evt-1")));
            QVERIFY(!db.retention().chosen(alice));
            QVERIFY(db.usage().days(alice, QDate(2026, 3, 1), QDate(2026, 3, 31)).isEmpty());
            QVERIFY(!db.sessions().session(QStringLiteral("s1")));
            QVERIFY(!db.sessions().refreshToken(QStringLiteral("new-token-000")));
            QVERIFY(!db.uploadSlots().byId(QStringLiteral("u1")));
            // Counted with deleted rows included, so 0 means the rows themselves are gone, not
            // just hidden.
            db.transcriptions().history(HistoryQuery{alice, 20, 0, {}, {}, {}, true}, &total);
            QCOMPARE(total, 0);
        }
        // Opening again takes no step and keeps the version.
        {
            // Reopening an already upgraded file must succeed and report the same version.
            Database again(path);
            QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
            QCOMPARE(again.schemaVersion(), latestSchemaVersion());
        }
        // A transcription is looked up by its object's key through an index, in an upgraded
        // database as in a new one.
        const QString byKey = QStringLiteral("SELECT id FROM transcriptions WHERE user_id = '%1' AND store_key = "
                                             "'%1/2026-03-01/a.m4a' ORDER BY id LIMIT 1")
                                  .arg(alice);
        // Runs after both `Database` objects are closed. The old schema had no
        // `transcriptions_store_key` index, so finding it in the plan, searched by both columns,
        // shows the upgrade created it.
        const QString plan = queryPlan(path, byKey);
        QVERIFY2(plan.contains(QStringLiteral("INDEX transcriptions_store_key (user_id=? AND store_key=?)")),
                 qPrintable(plan));
    }

    // The file declares a user_version one above what this build knows, plus a table it does not
    // know. Opening must fail and leave every byte alone.
    void aDatabaseOfANewerBuildIsRefusedUntouched()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backend.sqlite3"));
        QString error;
        QVERIFY2(execRaw(path,
                         {"CREATE TABLE future (x INTEGER)",
                          QStringLiteral("PRAGMA user_version = %1").arg(latestSchemaVersion() + 1)},
                         &error),
                 qPrintable(error));
        const QByteArray before = fileHash(path);
        {
            Database db(path);
            QVERIFY(!db.isOpen());
            QVERIFY2(db.errorText().contains(QStringLiteral("newer")), qPrintable(db.errorText()));
            QVERIFY(db.errorText().contains(QString::number(latestSchemaVersion() + 1)));
        }
        QCOMPARE(fileHash(path), before);
        // A "-wal" file beside the database would show that the refused connection had started
        // write-ahead logging or written to it.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    void deletingAUserRemovesTheirRowsAndObjectsOnly()
    {
        Database db({});
        QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
        ObjectStore objects({});
        // Removal needs both the rows and the object store, because the audio objects live outside
        // the database.
        DataRemoval removal(db, objects);
        const QDateTime now = utc(QStringLiteral("2026-04-01T09:00:00.000Z"));
        // Transcription ids in loop order: index 0 is alice's, index 1 is bob's.
        qint64 rowOf[2] = {};
        int index = 0;
        for (const QString &id : {alice, bob}) {
            UserRecord user;
            user.id = id;
            user.email = id.left(4) + QStringLiteral("@example.com");
            user.createdAt = now;
            user.updatedAt = now;
            QVERIFY(db.users().insert(user));
            // Starts a session together with its first refresh token, so both must go with the
            // user.
            QVERIFY(db.sessions().start({QStringLiteral("s-") + id, id, QStringLiteral("password"), now},
                                        {QStringLiteral("t-") + id, QStringLiteral("s-") + id, {}, false}));
            QVERIFY(db.flowStates().insert({QStringLiteral("f-") + id,
                                            QStringLiteral("c-") + id,
                                            {},
                                            {},
                                            QStringLiteral("google"),
                                            QStringLiteral("tindrel://x"),
                                            id,
                                            now}));
            // Each user gets one object referenced by a transcription and one referenced only by
            // an upload slot, so removal has to find objects through both tables.
            const QString doneKey = id + QStringLiteral("/done.m4a");
            const QString pendingKey = id + QStringLiteral("/pending.m4a");
            QVERIFY(objects.write(StorageApi::audioBucket, doneKey, "audio"));
            QVERIFY(objects.write(StorageApi::audioBucket, pendingKey, "audio"));
            rowOf[index++] = db.transcriptions().insert(transcriptionOf(id, doneKey));
            db.uploadSlots().insert({QStringLiteral("u-") + id, id, pendingKey, 5, {}, now.addSecs(60)});
        }

        // The second call returns false because alice no longer exists.
        QVERIFY(removal.removeUser(alice));
        QVERIFY(!removal.removeUser(alice));

        QVERIFY(!db.users().byId(alice));
        QVERIFY(!db.sessions().session(QStringLiteral("s-") + alice));
        QVERIFY(!db.sessions().refreshToken(QStringLiteral("t-") + alice));
        QVERIFY(!db.flowStates().byId(QStringLiteral("f-") + alice));
        QVERIFY(!db.transcriptions().byId(rowOf[0]));
        QVERIFY(!db.uploadSlots().byId(QStringLiteral("u-") + alice));
        QVERIFY(!objects.exists(StorageApi::audioBucket, alice + QStringLiteral("/done.m4a")));
        QVERIFY(!objects.exists(StorageApi::audioBucket, alice + QStringLiteral("/pending.m4a")));

        QVERIFY(db.users().byId(bob));
        QVERIFY(db.sessions().refreshToken(QStringLiteral("t-") + bob));
        QVERIFY(db.flowStates().byId(QStringLiteral("f-") + bob));
        QVERIFY(db.transcriptions().byId(rowOf[1]));
        QVERIFY(db.uploadSlots().byId(QStringLiteral("u-") + bob));
        QVERIFY(objects.exists(StorageApi::audioBucket, bob + QStringLiteral("/done.m4a")));
        QVERIFY(objects.exists(StorageApi::audioBucket, bob + QStringLiteral("/pending.m4a")));

        // A row whose user does not exist is refused.
        QCOMPARE(db.transcriptions().insert(transcriptionOf(alice, {})), 0);
    }

    // Each store change must emit `changed` once, with the kind of change and the row it concerns.
    void transcriptionChangesAreSignalled()
    {
        Database db({});
        QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
        QVERIFY(insertAlice(db));
        // Sender and receiver share this thread, so the default connection is direct and each
        // emission is recorded before the call that caused it returns.
        QList<QPair<TranscriptionStore::Change, TranscriptionRecord>> seen;
        QObject::connect(
            &db.transcriptions(), &TranscriptionStore::changed,
            [&seen](TranscriptionStore::Change change, const TranscriptionRecord &row) { seen.append({change, row}); });
        const qint64 id = db.transcriptions().insert(transcriptionOf(alice, {}));
        QVERIFY(db.transcriptions().softDelete(id, utc(QStringLiteral("2026-04-02T00:00:00.000Z"))));
        // Insert, soft delete and remove give exactly three signals, in that order.
        QVERIFY(db.transcriptions().remove(id));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].first, TranscriptionStore::Change::Insert);
        QCOMPARE(seen[0].second.id, id);
        QCOMPARE(seen[1].first, TranscriptionStore::Change::Update);
        // The Update carries the row as it is after the soft delete: text cleared and a text
        // deletion time set.
        QVERIFY(!seen[1].second.text);
        QVERIFY(seen[1].second.textDeletedAt);
        QCOMPARE(seen[2].first, TranscriptionStore::Change::Delete);
        QCOMPARE(seen[2].second.id, id);
    }

    // The per-day sums follow every change of the rows they sum, failures included.
    void usageSumsFollowTheRows()
    {
        Database db({});
        QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
        QVERIFY(insertAlice(db));
        const QDate day(2026, 4, 1);
        // Reads 31 March to 2 April and takes the first day found; only 1 April has rows, and an
        // empty result gives a default `UsageDay`, so missing sums read as its defaults.
        const auto sums = [&] {
            const QList<UsageDay> days = db.usage().days(alice, day.addDays(-1), day.addDays(1));
            return days.isEmpty() ? UsageDay{} : days.first();
        };

        TranscriptionRecord row = transcriptionOf(alice, {});
        row.duration = 30;
        row.fileSize = 5000;
        const qint64 first = db.transcriptions().insert(row);
        // 23:59:59.999 UTC is still 1 April, so both rows (30 s and 5000 bytes each) sum to
        // completed 2, duration 60 and bytes 10000.
        row.createdAt = utc(QStringLiteral("2026-04-01T23:59:59.999Z")); // the same UTC day
        const qint64 second = db.transcriptions().insert(row);
        QCOMPARE(sums().completed, 2);
        QCOMPARE(sums().duration, 60);
        QCOMPARE(sums().storedBytes, 10000);

        // Soft-deleting keeps the row in completed (2) but drops its bytes (10000 to 5000) and its
        // visibility (visible 1).
        QVERIFY(db.transcriptions().softDelete(first, utc(QStringLiteral("2026-04-02T00:00:00.000Z"))));
        QCOMPARE(sums().completed, 2); // still usage
        QCOMPARE(sums().storedBytes, 5000);
        QCOMPARE(sums().visible, 1);
        qint64 total = 0;
        db.transcriptions().history(HistoryQuery{alice, 20, 0, {}, {}, {}, false}, &total);
        QCOMPARE(total, 1);
        db.transcriptions().history(HistoryQuery{alice, 20, 0, {}, {}, {}, true}, &total);
        QCOMPARE(total, 2);
        // A failure is recorded without a transcription row and counts only under `failed`.
        QVERIFY(db.usage().recordFailure(alice, utc(QStringLiteral("2026-04-01T12:00:00.000Z")), QStringLiteral("fast"),
                                         4, QStringLiteral("test")));
        QCOMPARE(sums().failed, 1);
        // Removing the second row leaves the soft-deleted first: completed 1, duration 30, and
        // bytes 0, since the first row's bytes were already dropped.
        QVERIFY(db.transcriptions().remove(second));
        QCOMPARE(sums().completed, 1);
        QCOMPARE(sums().duration, 30);
        QCOMPARE(sums().storedBytes, 0);
        // Alice's first day with usage is 1 April; bob was never added here, so he has none.
        QCOMPARE(db.usage().firstDay(alice), day);
        QVERIFY(!db.usage().firstDay(bob));
    }
};

// Supplies a `main` that runs every private slot as a test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLocalBackendDatabase)
#include "tst_localbackend_database.moc"
