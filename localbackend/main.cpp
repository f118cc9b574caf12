// tindrel-localbackend: an offline stand-in for the hosted backend (see docs/ARCHITECTURE.md).
#include "AuthApi.h"
#include "BillingWebhook.h"
#include "LocalBackend.h"
#include "db/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using tindrel::localbackend::LocalBackend;

namespace {

// Used when --port is absent. If the backend cannot start on it, main retries on port 0, which
// lets the system pick any free port.
constexpr quint16 defaultPort = 54329;

#ifdef Q_OS_LINUX
// A connected socket pair used as a wake-up channel: the signal handler writes to end 0 and the
// notifier watches end 1. Both stay -1 if socketpair fails, and in that case no handler is
// installed.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write one byte, because write is async-signal-safe while Qt calls are not. The
// byte's value is never looked at, and the write result is deliberately ignored.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the database is closed properly.
void quitOnTerminationSignals(QCoreApplication &app)
{
    // On failure it returns before any sigaction call, so SIGTERM and SIGINT keep their default
    // action and end the process without leaving the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // Parented to app, which owns it. When the handler's byte arrives on end 1, activated fires
    // and quit makes app.exec() return, so normal destruction runs afterwards.
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls interrupted by the signal instead of letting them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#endif

// Adds a newline and flushes after every line, so a process reading stdout through a pipe sees
// each line at once rather than when a buffer fills.
void print(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Prefixes the program name, writes the message to stderr and returns 1, so callers can write
// `return fail(...)` as their exit status.
int fail(const QString &message)
{
    const QByteArray bytes = ("tindrel-localbackend: " + message).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    return 1;
}

// Delivers one signed provider event to the backend running on `port` over the data in
// `dataDir`, as the provider would, so a developer can buy or cancel a plan offline. The
// account and the signing secret are read from that data.
int sendBillingEvent(const QString &dataDir, quint16 port, const QString &event, const QString &email,
                     const QString &plan, QByteArray secret)
{
    using namespace tindrel::localbackend;
    // Declared outside the inner block so it outlives the Database, which is destroyed at the
    // closing brace before the network request is made.
    QString userId;
    {
        Database db(QDir(dataDir).filePath(QStringLiteral("backend.sqlite3")));
        if (!db.isOpen())
            return fail(QStringLiteral("cannot open the database in ") + dataDir + QStringLiteral(": ")
                        + db.errorText());
        const auto user = db.users().byEmail(email);
        if (!user)
            return fail(QStringLiteral("no account ") + email);
        userId = user->id;
        // A secret given with --billing-webhook-secret wins. Otherwise the one stored in the data
        // is used, which exists only once the backend has started over that data.
        if (secret.isEmpty()) {
            const auto stored = db.setting(QStringLiteral("billing_webhook_secret"));
            if (!stored)
                return fail(QStringLiteral("this backend has no webhook secret yet; start it once first"));
            secret = stored->toLatin1();
        }
    }
    // Each delivery gets a fresh event id: "evt_" followed by the uuid as 32 hex digits with no
    // braces or dashes.
    const HttpRequest delivery = BillingWebhook::signedDelivery(
        event, QStringLiteral("evt_") + QUuid::createUuid().toString(QUuid::Id128), userId, plan, {}, secret);
    QNetworkAccessManager network;
    // Always aims at loopback. The port is whatever main parsed, so without --port this is the
    // default port, and with --port 0 nothing can answer.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + BillingWebhook::path));
    for (const auto &[name, value] : delivery.headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.post(request, delivery.body);
    // The application's event loop is not running in this mode, so a local loop blocks here until
    // the reply finishes, whether it succeeds or fails.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (status == 0)
        return fail(QStringLiteral("no backend answers on port %1").arg(port));
    print(QStringLiteral("%1 %2").arg(status).arg(QString::fromUtf8(body)));
    // The exit status is 0 only for a 2xx answer. For example a 401 prints "401 <body>" and exits
    // with 1.
    return status >= 200 && status <= 299 ? 0 : 1;
}

} // namespace

// Parses and checks every option before anything listens. It then either sends one billing event
// and exits, or starts the backend, seeds accounts, writes the config and enters the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tindrel-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Offline stand-in for Tindrel's hosted backend."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (default 54329; 0 = any free port)."),
                                        QStringLiteral("N"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for the database and objects."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption memoryOption(QStringLiteral("memory"), QStringLiteral("Keep everything in memory."));
    const QCommandLineOption seedOption(QStringLiteral("seed-user"),
                                        QStringLiteral("Create this account if missing (repeatable)."),
                                        QStringLiteral("EMAIL:PASSWORD"));
    const QCommandLineOption expiryOption(QStringLiteral("jwt-expiry"),
                                          QStringLiteral("Access token lifetime (default 3600)."),
                                          QStringLiteral("SECONDS"));
    const QCommandLineOption controlsOption(
        QStringLiteral("test-controls"),
        QStringLiteral("Serve the test control endpoints (their key is written to a file "
                       "the server names at start)."));
    const QCommandLineOption googleOption(QStringLiteral("auto-approve-google"),
                                          QStringLiteral("Skip the Google sign-in page and sign in as EMAIL."),
                                          QStringLiteral("EMAIL"));
    const QCommandLineOption linkingOption(
        QStringLiteral("allow-google-linking"),
        QStringLiteral("Let the Google page sign into an existing account made with a password, and link it."));
    const QCommandLineOption configOption(QStringLiteral("write-config"),
                                          QStringLiteral("Write a bundle configuration for the app to FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption modelOption(QStringLiteral("model-dir"),
                                         QStringLiteral("pocketsphinx model folder (default: the system's en-us)."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption iterationsOption(QStringLiteral("password-iterations"),
                                              QStringLiteral("PBKDF2 rounds for new passwords (tests lower it)."),
                                              QStringLiteral("N"));
    const QCommandLineOption idleOption(QStringLiteral("realtime-idle-timeout"),
                                        QStringLiteral("Close realtime sockets silent this long (default 60)."),
                                        QStringLiteral("SECONDS"));
    const QCommandLineOption requestTimeoutOption(
        QStringLiteral("http-request-timeout"),
        QStringLiteral("Close connections whose request stalls this long (default 20)."), QStringLiteral("SECONDS"));
    const QCommandLineOption httpIdleOption(QStringLiteral("http-idle-timeout"),
                                            QStringLiteral("Close idle keep-alive connections (default 60)."),
                                            QStringLiteral("SECONDS"));
    const QCommandLineOption quotaOption(QStringLiteral("storage-quota"),
                                         QStringLiteral("Audio each user may keep, in MiB (default 2048)."),
                                         QStringLiteral("MIB"));
    const QCommandLineOption workersOption(QStringLiteral("recognition-workers"),
                                           QStringLiteral("Recognitions running at once (default 2)."),
                                           QStringLiteral("N"));
    const QCommandLineOption recognitionWaitOption(
        QStringLiteral("recognition-wait"),
        QStringLiteral("Give up a recognition that has not started after this long (default 40)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption parentOption(QStringLiteral("exit-with-parent"),
                                          QStringLiteral("Stop when the starting process ends (test runs)."));
    const QCommandLineOption billingDomainOption(
        QStringLiteral("billing-domain"),
        QStringLiteral("Domain of the billing provider's checkout and portal links (default lemonsqueezy.com)."),
        QStringLiteral("DOMAIN"));
    const QCommandLineOption billingSecretOption(
        QStringLiteral("billing-webhook-secret"),
        QStringLiteral("Signing secret of billing webhooks (default: a random one kept with the data)."),
        QStringLiteral("SECRET"));
    const QCommandLineOption sendEventOption(
        QStringLiteral("send-billing-event"),
        QStringLiteral("Send a signed provider event (subscription_created, subscription_cancelled, ...) for "
                       "--email to the backend running on --port over --data, then exit."),
        QStringLiteral("EVENT"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("Account of --send-billing-event."),
                                         QStringLiteral("EMAIL"));
    const QCommandLineOption planOption(QStringLiteral("plan"),
                                        QStringLiteral("Plan of --send-billing-event (monthly or yearly)."),
                                        QStringLiteral("PLAN"), QStringLiteral("monthly"));
    const QCommandLineOption secretFileOption(
        QStringLiteral("jwt-secret-file"),
        QStringLiteral("Sign tokens with the secret in FILE (shared with the deployable functions in tests)."),
        QStringLiteral("FILE"));
    const QCommandLineOption functionsOption(
        QStringLiteral("functions-url"),
        QStringLiteral("Hand /functions/v1/* to the functions served at URL after the gateway's checks."),
        QStringLiteral("URL"));
    const QCommandLineOption mirrorOption(
        QStringLiteral("mirror-users"),
        QStringLiteral("Keep the accounts in this PostgreSQL database's auth.users (\"host=… port=… dbname=… "
                       "user=…\")."),
        QStringLiteral("CONNECTION"));
    const QCommandLineOption recognizerOption(
        QStringLiteral("recognizer-url"),
        QStringLiteral("Recognise speech with the OpenAI-compatible service at URL (up to and including /v1; its key "
                       "from the environment variable TINDREL_RECOGNIZER_API_KEY)."),
        QStringLiteral("URL"));
    const QCommandLineOption recognizerModelOption(
        QStringLiteral("recognizer-model"), QStringLiteral("Model name for --recognizer-url (default whisper-1)."),
        QStringLiteral("MODEL"));
    parser.addOptions({secretFileOption, functionsOption, mirrorOption, recognizerOption, recognizerModelOption});
    parser.addOptions({portOption,
                       dataOption,
                       memoryOption,
                       seedOption,
                       expiryOption,
                       controlsOption,
                       googleOption,
                       configOption,
                       modelOption,
                       iterationsOption,
                       idleOption,
                       requestTimeoutOption,
                       httpIdleOption,
                       quotaOption,
                       linkingOption,
                       workersOption,
                       recognitionWaitOption,
                       parentOption,
                       billingDomainOption,
                       billingSecretOption,
                       sendEventOption,
                       emailOption,
                       planOption});
    // Prints help or an error and exits by itself for --help or an unknown option, so none of the
    // code below runs in those cases.
    parser.process(app);
#ifdef Q_OS_LINUX
    // A crashed test must not leave its server behind.
    if (parser.isSet(parentOption))
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Installed before the backend starts, so a SIGTERM sent by a test harness while the server is
    // running ends the event loop rather than killing the process outright.
    quitOnTerminationSignals(app);
#endif

    LocalBackend::Options options;
    const bool portGiven = parser.isSet(portOption);
    bool ok = true;
    // Port 0 is accepted and means any free port. Values are checked as unsigned: "70000" parses
    // but fails the range check, and "abc" sets ok to false.
    const uint port = portGiven ? parser.value(portOption).toUInt(&ok) : defaultPort;
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = static_cast<quint16>(port);
    options.memory = parser.isSet(memoryOption);
    // Without --data the folder is tindrel-localbackend under the platform's generic data
    // location, for example ~/.local/share on Linux.
    options.dataDir = parser.isSet(dataOption) ? parser.value(dataOption)
                                               : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                     + QStringLiteral("/tindrel-localbackend");
    if (parser.isSet(expiryOption)) {
        options.jwtExpirySeconds = parser.value(expiryOption).toInt(&ok);
        if (!ok || options.jwtExpirySeconds < 1)
            return fail(QStringLiteral("--jwt-expiry needs a positive number of seconds"));
    }
    options.testControls = parser.isSet(controlsOption);
    options.autoApproveGoogleEmail = parser.value(googleOption);
    options.googleLinking = parser.isSet(linkingOption);
    options.modelDir = parser.value(modelOption);
    if (parser.isSet(idleOption)) {
        const double seconds = parser.value(idleOption).toDouble(&ok);
        if (!ok || seconds <= 0)
            return fail(QStringLiteral("--realtime-idle-timeout needs a positive number of seconds"));
        // Fractional seconds are allowed: 0.5 becomes 500 ms.
        options.realtimeIdleTimeoutMs = static_cast<int>(seconds * 1000);
    }
    // The three timeouts share one rule. The 24-hour ceiling keeps seconds*1000 (at most
    // 86,400,000) inside an int, and the error names the option by its first name, for example
    // "--http-idle-timeout".
    for (const auto &[option, target] : {std::pair{&requestTimeoutOption, &options.httpRequestTimeoutMs},
                                         {&httpIdleOption, &options.httpIdleTimeoutMs},
                                         {&recognitionWaitOption, &options.recognitionWaitTimeoutMs}}) {
        if (!parser.isSet(*option))
            continue;
        const double seconds = parser.value(*option).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 24 * 3600)
            return fail(QStringLiteral("--%1 needs a positive number of seconds").arg(option->names().constFirst()));
        *target = static_cast<int>(seconds * 1000);
    }
    if (parser.isSet(quotaOption)) {
        const double mebibytes = parser.value(quotaOption).toDouble(&ok);
        if (!ok || mebibytes <= 0 || mebibytes > 1024.0 * 1024 * 1024)
            return fail(QStringLiteral("--storage-quota needs a positive number of MiB"));
        // MiB are converted to bytes, so 1.5 becomes 1,572,864. The ceiling of 1024^3 MiB is 2^50
        // bytes, which fits comfortably in qint64. When the option is unset, Options keeps its own
        // value.
        options.storageQuotaBytes = static_cast<qint64>(mebibytes * 1024 * 1024);
    }
    if (parser.isSet(workersOption)) {
        options.recognitionWorkers = parser.value(workersOption).toInt(&ok);
        // Bounded to 1 through 64 worker recognitions; anything else, or a non-number, stops
        // start-up.
        if (!ok || options.recognitionWorkers < 1 || options.recognitionWorkers > 64)
            return fail(QStringLiteral("--recognition-workers needs a number from 1 to 64"));
    }
    if (parser.isSet(iterationsOption)) {
        options.passwordIterations = parser.value(iterationsOption).toInt(&ok);
        if (!ok || options.passwordIterations < 1)
            return fail(QStringLiteral("--password-iterations needs a positive number"));
    }

    if (parser.isSet(billingDomainOption)) {
        options.billingDomain = parser.value(billingDomainOption).trimmed().toLower();
        if (options.billingDomain.isEmpty() || options.billingDomain.contains(u'/'))
            return fail(QStringLiteral("--billing-domain needs a host name"));
    }
    // Empty when not given. For --send-billing-event an empty secret means reading the one stored
    // with the data.
    options.billingWebhookSecret = parser.value(billingSecretOption).toUtf8();
    options.jwtSecretFile = parser.value(secretFileOption);
    options.mirrorUsers = parser.value(mirrorOption);
    if (parser.isSet(recognizerOption)) {
        options.recognizerUrl = QUrl(parser.value(recognizerOption));
        // The prefix test accepts both http and https, and refuses any other scheme or an invalid
        // URL.
        if (!options.recognizerUrl.isValid() || !options.recognizerUrl.scheme().startsWith(QLatin1String("http")))
            return fail(QStringLiteral("--recognizer-url needs an http(s) URL"));
        // Read only when a recognizer URL is set. It is empty if the variable is unset.
        options.recognizerKey = qgetenv("TINDREL_RECOGNIZER_API_KEY");
        options.recognizerModel = parser.value(recognizerModelOption);
    }
    if (parser.isSet(functionsOption)) {
        options.functionsUrl = QUrl(parser.value(functionsOption));
        if (!options.functionsUrl.isValid() || !options.functionsUrl.scheme().startsWith(QLatin1String("http")))
            return fail(QStringLiteral("--functions-url needs an http(s) URL"));
    }
    // Checked only after every option is validated, and before any backend is built, so this mode
    // never listens. It uses options.port, which is the default when --port is absent.
    if (parser.isSet(sendEventOption)) {
        if (!parser.isSet(emailOption))
            return fail(QStringLiteral("--send-billing-event needs --email"));
        return sendBillingEvent(options.dataDir, options.port, parser.value(sendEventOption), parser.value(emailOption),
                                parser.value(planOption), options.billingWebhookSecret);
    }

    // Held in a unique_ptr so a backend that failed to start can be replaced by a second one built
    // for port 0.
    auto backend = std::make_unique<LocalBackend>(options);
    QString error;
    // A start failure is fatal only when --port was given. With the default port, any failure
    // leads to one retry on port 0, and the message printed assumes the port was busy.
    if (!backend->start(&error)) {
        if (portGiven)
            return fail(error);
        // The default port is taken (another backend?): any free port will do.
        print(QStringLiteral("Port %1 is busy; using a free port instead.").arg(port));
        options.port = 0;
        backend = std::make_unique<LocalBackend>(options);
        if (!backend->start(&error))
            return fail(error);
    }

    // Accounts are seeded after start, once auth exists. The split is at the first colon, so
    // "a@b:pa:ss" gives email a@b and password "pa:ss". An empty email or empty password is
    // refused, and a false result from createUser prints nothing.
    for (const QString &seed : parser.values(seedOption)) {
        const qsizetype colon = seed.indexOf(u':');
        if (colon <= 0 || colon == seed.size() - 1)
            return fail(QStringLiteral("--seed-user needs EMAIL:PASSWORD"));
        const QString email = seed.left(colon);
        if (backend->auth().createUser(email, seed.mid(colon + 1)))
            print(QStringLiteral("Created account %1").arg(email));
    }

    if (parser.isSet(configOption)) {
        // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves
        // any earlier config file untouched.
        QSaveFile file(parser.value(configOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(backend->bundleConfig()).toJson()) < 0
            || !file.commit())
            return fail(QStringLiteral("cannot write ") + parser.value(configOption));
    }

    // The path only: the key itself never reaches a log.
    if (!backend->testKeyFile().isEmpty())
        print(QStringLiteral("Test control key file: %1").arg(backend->testKeyFile()));
    // baseUrl reflects the port actually bound, including one chosen after the fallback.
    print(QStringLiteral("Tindrel local backend listening on %1 anon key: %2")
              .arg(backend->baseUrl(), QString::fromLatin1(backend->anonKey())));
    // Runs until quit, which the termination-signal path triggers. The backend is destroyed on
    // return.
    return app.exec();
}
