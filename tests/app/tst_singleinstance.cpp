// One Tindrel per user: later launches of the real binary hand their URL to the running
// instance and exit; a crashed instance's lock and socket file do not block start-up; what
// arrives on the socket that is not a Tindrel request is refused with one log line.
#include "app/SingleInstance.h"
#include "core/Log.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tindrel;

namespace {

// Collects every log line while a test runs. init() clears it and installs the sink, so each test
// compares only its own lines.
QStringList g_log;
void captureLog(const QString &line) { g_log << line; }

QString executable() { return QStringLiteral(TINDREL_BINARY_DIR "/bin/tindrel"); }

// The result of one launch of the binary. exitCode keeps -1 when the process was still running
// after 30 s; the output then stays empty.
struct Launch {
    int exitCode = -1;
    qint64 milliseconds = 0;
    QByteArray output;
};

// Runs the real binary with `runtime` as its runtime directory, while this process keeps
// its event loop turning (it is the running instance the launch talks to).
Launch launch(const QString &runtime, const QStringList &arguments)
{
    // The copied environment keeps HOME, so only the runtime directory is redirected. That places
    // the instance socket and lock where this test's SingleInstance looks.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TINDREL_QUIT_AFTER_MS", "3000");
    process.setProcessEnvironment(env);
    // Merged channels put stderr into output, so the check that a forwarded URL is not echoed
    // covers both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(executable(), arguments);
    // Polls with qWait instead of blocking in waitForFinished. This process is the primary
    // instance, and its event loop must keep turning to accept the launch's connection; blocking
    // would leave the launch waiting until it timed out.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QTest::qWait(10);
    Launch result;
    // After 30 s the launch is left running and a Launch with exitCode -1 is returned, which makes
    // the caller's comparison with 0 fail.
    if (process.state() != QProcess::NotRunning)
        return result;
    result.exitCode = process.exitCode();
    result.milliseconds = timer.elapsed();
    result.output = process.readAll();
    return result;
}

// A socket file left behind, as a killed process leaves it.
void leaveSocketFile(const QString &path)
{
    // bind() on a Unix socket creates the file at the path. Closing the descriptor without
    // unlinking leaves a file with nothing listening on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        QFAIL("no socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy truncates at sun_path's size and always terminates the string, so an over-long path
    // is cut short rather than overflowing the struct.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
    ::close(fd);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        g_log.clear();
        setLogSink(&captureLog);
    }
    // Detaches the sink so no later logging writes into g_log after the test.
    void cleanup() { setLogSink(nullptr); }

    // Each row gives the launch arguments and the URLs the running instance must receive. A launch
    // with no arguments must still ask for activation, but deliver no URL.
    void laterLaunchesForwardAndExit_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::newRow("callback URL") << QStringList{"tindrel://auth-callback?code=abc&state=x"}
                                      << QList<QUrl>{QUrl("tindrel://auth-callback?code=abc&state=x")};
        QTest::newRow("plain launch shows the window") << QStringList{} << QList<QUrl>{};
    }
    void laterLaunchesForwardAndExit()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<QUrl>, urls);
        QTemporaryDir runtime;
        SingleInstance instance(runtime.path());
        // With an empty runtime directory, nothing else holds the lock, so this process becomes
        // the primary instance. It must listen before the launch, or the launch has no one to
        // forward to.
        QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
        QVERIFY(instance.listen());
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);
        QSignalSpy received(&instance, &SingleInstance::urlReceived);
        const Launch second = launch(runtime.path(), arguments);
        QCOMPARE(second.exitCode, 0);
        // 2500 ms is below the 3000 ms quit timer set in launch(), so passing shows the second
        // process left as soon as it forwarded, not when its timer fired.
        QVERIFY2(second.milliseconds < 2500, "a forwarding launch exits at once, not after its quit timer");
        QTRY_COMPARE(activated.size(), 1);
        QList<QUrl> got;
        for (const auto &args : received)
            got << args.at(0).toUrl();
        QCOMPARE(got, urls);
        // The callback carries an authorisation code, so the forwarding launch must not print it.
        QVERIFY(!second.output.contains("code=abc"));
    }

    void crashedInstanceDoesNotBlockStartUp()
    {
        QTemporaryDir runtime;
        // A lock naming a process that is gone, and its socket file.
        QFile lock(runtime.filePath("tindrel-instance.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock holds lines for a pid, the program name and this machine's host name. Even so,
        // claim() below must still return primary rather than treat the lock as held.
        lock.write("999999\ntindrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        leaveSocketFile(runtime.filePath("tindrel-instance.socket"));
        SingleInstance instance(runtime.path());
        QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::urlReceived);
        QCOMPARE(launch(runtime.path(), {"tindrel://auth-callback?code=1"}).exitCode, 0);
        QTRY_COMPARE(received.size(), 1);
    }

    // Each row pairs a message sent straight to the socket with the reason the instance must log.
    // They are plain garbage, a correct header with an unknown command, an unparsable URL, a
    // 5000-character URL and a 20000-byte message.
    void nothingButTindrelRequests_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("why");
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\nend\n") << "not a Tindrel request";
        QTest::newRow("unknown command") << QByteArray("tindrel-instance 1\nquit\nend\n") << "not a Tindrel request";
        QTest::newRow("not a URL") << QByteArray("tindrel-instance 1\nopen %%%\nend\n") << "not a URL";
        QTest::newRow("over-long URL") << QByteArray(
            "tindrel-instance 1\nopen tindrel://auth-callback?code=" + QByteArray(5000, 'a') + "\nend\n")
                                       << "URL too long";
        QTest::newRow("over-long message") << QByteArray(20000, 'x') << "too long";
    }
    void nothingButTindrelRequests()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, why);
        QTemporaryDir runtime;
        SingleInstance instance(runtime.path());
        QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
        QVERIFY(instance.listen());
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);
        QSignalSpy received(&instance, &SingleInstance::urlReceived);
        QLocalSocket socket;
        socket.connectToServer(instance.socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(message);
        // The instance must close the connection itself after refusing; the test does not
        // disconnect.
        QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState);
        // Exactly one log line, and no signal, for a refused request. A second line or an emitted
        // URL fails the row.
        QCOMPARE(g_log, QStringList{"[SingleInstance] Refused a request from another launch: " + why});
        QCOMPARE(activated.size() + received.size(), 0);
        // The instance still serves real launches.
        QCOMPARE(launch(runtime.path(), {"tindrel://auth-callback?code=2"}).exitCode, 0);
        QTRY_COMPARE(received.size(), 1);
    }

    void socketOfAnotherUserIsNotUsed()
    {
        // Giving a file to another owner needs root, so the row is skipped for other users.
        if (::getuid() != 0)
            QSKIP("needs root to give a socket file to another user");
        QTemporaryDir runtime;
        // A live holder of the lock (this process) whose socket belongs to someone else.
        SingleInstance holder(runtime.path());
        QCOMPARE(holder.claim({}), SingleInstance::Role::primary);
        leaveSocketFile(runtime.filePath("tindrel-instance.socket"));
        // Hands the socket file to uid and gid 65534 while this process still holds the lock. A
        // later claim then sees a live primary whose socket has another owner.
        QVERIFY(::chown(QFile::encodeName(runtime.filePath("tindrel-instance.socket")).constData(), 65534, 65534) == 0);
        SingleInstance later(runtime.path());
        // The URL carries a secret code. claim() must return unavailable and not connect to the
        // other user's socket, and must log the one refusal line.
        QCOMPARE(later.claim({QUrl("tindrel://auth-callback?code=secret")}), SingleInstance::Role::unavailable);
        QCOMPARE(g_log, QStringList{"[SingleInstance] Refused the instance socket: it belongs to another user"});
    }
};

TINDREL_TEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
