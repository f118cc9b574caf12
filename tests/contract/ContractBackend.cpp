/*
 * Builds the two backends a contract test can run against and picks one from
 * TINDREL_CONTRACT_BACKEND. The local one forwards every call to a single BackendProcess started
 * with the shared webhook secret and sets plans through its control endpoint. The deployable one
 * has start open a named PostgreSQL connection, write a random signing secret to a file, start a
 * BackendProcess gateway that verifies tokens with it and forwards function calls to Deno, and
 * finally start Deno with an environment pointing back at the gateway. Its setPlan writes the
 * subscriptions table directly, and its destructor stops Deno before dropping the gateway and the
 * connection.
 */
#include "ContractBackend.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace tindrel::test {
namespace {

class LocalContractBackend : public ContractBackend {
public:
    bool start(QString *error) override { return m_backend.start(error); }
    QString name() const override { return QStringLiteral("local"); }
    BackendProcess &gateway() override { return m_backend; }
    TestAccount newAccount(const QString &prefix) override { return m_backend.newAccount(prefix); }

    bool setPlan(const TestAccount &account, const QString &plan, qint64 creditsTotal) override
    {
        QJsonObject body{{"email", account.email}, {"plan", plan}};
        // A negative creditsTotal leaves credits_total out of the body; success means the control
        // endpoint answered 200.
        if (creditsTotal >= 0)
            body.insert(QStringLiteral("credits_total"), creditsTotal);
        return m_backend.control(QStringLiteral("/billing/plan"), body).status == 200;
    }

private:
    // Started with the same webhookSecret the tests sign billing events with, so signatures check
    // out in this backend too.
    BackendProcess m_backend{{QStringLiteral("--billing-webhook-secret"), QString::fromLatin1(webhookSecret)}};
};

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Makes an HS256 token: base64url header, a dot, base64url compact claims, then a dot and the
// base64url HMAC-SHA256 of those first two parts under secret, with padding dropped as the token
// format requires.
QByteArray signedToken(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray input = base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
                             + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + base64Url(QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256));
}

// Listening on port 0 makes the system pick an unused local port; the listener closes on return,
// leaving that number for Deno to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The variables a KEY=value file sets (supabase/tests/database.sh writes one).
QHash<QString, QString> readEnvironmentFile(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Splits at the first '=' only, so a value may itself contain '='; lines without one, or
        // starting with it, are skipped, and an unopenable file gives an empty hash, which start
        // reports as missing settings.
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

// The functions of supabase/ served by Deno over the test PostgreSQL, behind the local backend
// (the hosted gateway, Auth and Storage here): it checks the platform's token, forwards
// /functions/v1/* to Deno, mirrors its accounts into auth.users, and serves the
// OpenAI-compatible recognition endpoint the functions are configured with.
class DeployableContractBackend : public ContractBackend {
public:
    // Deno gets 10 s to exit after terminate, then is killed and waited on 2 s more; its merged
    // output is printed afterwards.
    ~DeployableContractBackend() override
    {
        if (m_deno.state() != QProcess::NotRunning) {
            m_deno.terminate();
            if (!m_deno.waitForFinished(10000)) {
                m_deno.kill();
                m_deno.waitForFinished(2000);
            }
        }
        // What the functions logged, for a failure's report.
        const QByteArray logged = m_deno.readAll();
        if (!logged.isEmpty())
            qInfo().noquote() << "--- the functions' log:\n" + QString::fromUtf8(logged);
        // The gateway goes first; removeDatabase runs only after the temporary handle used to
        // close the connection is gone, so no QSqlDatabase still refers to it.
        m_gateway.reset();
        if (QSqlDatabase::contains(QStringLiteral("contract"))) {
            QSqlDatabase::database(QStringLiteral("contract")).close();
            QSqlDatabase::removeDatabase(QStringLiteral("contract"));
        }
    }

    // The gateway must run before Deno, whose environment carries the gateway's URL and anonymous
    // key; the gateway learns Deno's port in advance from freePort. Any failure writes *error and
    // returns false, leaving what was already started to the destructor.
    bool start(QString *error) override
    {
        const QHash<QString, QString> db =
            readEnvironmentFile(qEnvironmentVariable("TINDREL_SUPABASE_DB_STATE") + QStringLiteral("/env"));
        const QString deno = qEnvironmentVariable("TINDREL_DENO");
        const QString functions = qEnvironmentVariable("TINDREL_SUPABASE_DIR");
        if (db.value(QStringLiteral("PGPORT")).isEmpty() || deno.isEmpty() || functions.isEmpty()) {
            *error = QStringLiteral("TINDREL_SUPABASE_DB_STATE (a started database), TINDREL_DENO and "
                                    "TINDREL_SUPABASE_DIR are needed");
            return false;
        }
        const QString port = db.value(QStringLiteral("PGPORT"));
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("contract"));
        sql.setHostName(QStringLiteral("127.0.0.1"));
        sql.setPort(port.toInt());
        sql.setDatabaseName(db.value(QStringLiteral("PGDATABASE")));
        sql.setUserName(QStringLiteral("postgres"));
        if (!sql.open()) {
            *error = QStringLiteral("PostgreSQL: ") + sql.lastError().text();
            return false;
        }

        // One signing secret for the gateway's tokens and the functions that verify them.
        m_secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                   + QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                   + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const QString secretFile = m_dir.filePath(QStringLiteral("jwt-secret"));
        QFile file(secretFile);
        // The secret file is made owner-only before the secret is written, and a short write
        // counts as failure.
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || file.write(m_secret) != m_secret.size()) {
            *error = QStringLiteral("cannot write ") + secretFile;
            return false;
        }
        file.close();

        const quint16 denoPort = freePort();
        m_gateway = std::make_unique<BackendProcess>(
            QStringList{QStringLiteral("--jwt-secret-file"), secretFile, QStringLiteral("--functions-url"),
                        QStringLiteral("http://127.0.0.1:%1").arg(denoPort), QStringLiteral("--mirror-users"),
                        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
                            .arg(port, db.value(QStringLiteral("PGDATABASE")))});
        if (!m_gateway->start(error))
            return false;

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QByteArray serviceKey = signedToken(
            {{"iss", "supabase"}, {"role", "service_role"}, {"iat", now}, {"exp", now + qint64{24} * 3600}}, m_secret);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SUPABASE_URL"), m_gateway->baseUrl());
        environment.insert(QStringLiteral("SUPABASE_ANON_KEY"), QString::fromLatin1(m_gateway->anonKey()));
        environment.insert(QStringLiteral("SUPABASE_SERVICE_ROLE_KEY"), QString::fromLatin1(serviceKey));
        environment.insert(
            QStringLiteral("SUPABASE_DB_URL"),
            QStringLiteral("postgres://postgres@127.0.0.1:%1/%2").arg(port, db.value(QStringLiteral("PGDATABASE"))));
        environment.insert(QStringLiteral("TINDREL_JWT_SECRET"), QString::fromLatin1(m_secret));
        // Points the functions' recognition calls at the gateway's /v1, the same process whose
        // /transcripts control queueTranscripts fills.
        environment.insert(QStringLiteral("TRANSCRIBE_BASE_URL"), m_gateway->baseUrl() + QStringLiteral("/v1"));
        environment.insert(QStringLiteral("BILLING_WEBHOOK_SECRET"), QString::fromLatin1(webhookSecret));
        environment.insert(QStringLiteral("DENO_NO_UPDATE_CHECK"), QStringLiteral("1"));
        environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
        m_deno.setProcessEnvironment(environment);
        m_deno.setProcessChannelMode(QProcess::MergedChannels);
        const QString portFile = m_dir.filePath(QStringLiteral("deno-port"));
        // Deno may write only the port file; serve.ts gets the chosen port and that file's path,
        // and the file appearing is taken as the sign Deno is serving.
        m_deno.start(deno, {QStringLiteral("run"), QStringLiteral("--allow-net"), QStringLiteral("--allow-env"),
                            QStringLiteral("--allow-read"), QStringLiteral("--allow-write=") + portFile,
                            QStringLiteral("--config"), functions + QStringLiteral("/functions/deno.json"),
                            QStringLiteral("--lock=") + functions + QStringLiteral("/functions/deno.lock"),
                            QStringLiteral("--frozen"), functions + QStringLiteral("/tests/serve.ts"),
                            QString::number(denoPort), portFile});
        // Each turn waits up to 100 ms for Deno to exit, so 600 turns allow about 60 s; the loop
        // ends early once the file exists or Deno has stopped.
        for (int waited = 0; waited < 600 && !QFile::exists(portFile); ++waited) {
            if (m_deno.state() == QProcess::NotRunning || m_deno.waitForFinished(100))
                break;
        }
        // Deno's output so far goes into the error, so whatever it printed before stopping reaches
        // the test's failure message.
        if (!QFile::exists(portFile)) {
            *error = QStringLiteral("Deno did not start: ") + QString::fromUtf8(m_deno.readAll());
            return false;
        }
        return true;
    }

    QString name() const override { return QStringLiteral("deployable"); }
    // Valid only after start has created the gateway.
    BackendProcess &gateway() override { return *m_gateway; }
    TestAccount newAccount(const QString &prefix) override { return m_gateway->newAccount(prefix); }

    // Upserts the account's subscriptions row: a conflict on user_id overwrites the plan, marks it
    // active, restarts started_at and clears the paid-through, end and revocation fields.
    bool setPlan(const TestAccount &account, const QString &plan, qint64 creditsTotal) override
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("contract")));
        q.prepare(QStringLiteral(
            "INSERT INTO public.subscriptions (user_id, plan, status, renews, started_at, credits_total) VALUES "
            "(CAST(? AS uuid), ?, 'active', ?, now(), ?) ON CONFLICT (user_id) DO UPDATE SET plan = excluded.plan, "
            "status = 'active', renews = excluded.renews, started_at = now(), paid_through_at = NULL, "
            "access_ends_at = NULL, revoked_reason = NULL, credits_total = excluded.credits_total"));
        q.addBindValue(account.id);
        q.addBindValue(plan);
        // renews is true only for "monthly" and "yearly"; "free" and any other plan are stored as
        // not renewing.
        q.addBindValue(plan == QLatin1String("monthly") || plan == QLatin1String("yearly"));
        // A negative creditsTotal binds a typed SQL NULL, leaving the plan's own allowance to
        // apply, as the header describes.
        q.addBindValue(creditsTotal >= 0 ? QVariant(creditsTotal) : QVariant(QMetaType::fromType<qint64>()));
        if (!q.exec())
            qWarning().noquote() << "setPlan:" << q.lastError().text();
        return q.lastError().type() == QSqlError::NoError;
    }

    QString denoOutput() { return QString::fromUtf8(m_deno.readAll()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_secret;
    std::unique_ptr<BackendProcess> m_gateway;
    QProcess m_deno;
};

} // namespace

// Unset means "local"; any name other than "local" or "deployable" gives nullptr, which the test's
// initTestCase rejects.
std::unique_ptr<ContractBackend> ContractBackend::fromEnvironment()
{
    const QString wanted = qEnvironmentVariable("TINDREL_CONTRACT_BACKEND", QStringLiteral("local"));
    if (wanted == QLatin1String("local"))
        return std::make_unique<LocalContractBackend>();
    if (wanted == QLatin1String("deployable"))
        return std::make_unique<DeployableContractBackend>();
    return nullptr;
}

void ContractBackend::queueTranscripts(const QStringList &texts, int delayMs)
{
    gateway().control(QStringLiteral("/transcripts"),
                      QJsonObject{{"texts", QJsonArray::fromStringList(texts)}, {"delay_ms", delayMs}});
}

} // namespace tindrel::test
