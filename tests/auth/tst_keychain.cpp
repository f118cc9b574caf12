// The keychain layer's routing between the two stores, its time limits and its busy flag,
// driven through replaceable store calls; and the file store on its own.
#include "auth/FileKeychainPrimitives.h"
#include "auth/KeychainItem.h"
#include "auth/KeychainSecurity.h"
#include "auth/KeychainStatus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tindrel;
using namespace std::chrono_literals;

namespace {

// One store in memory. Every call is logged as "<store> <call>"; a call can be given a
// status to answer, a raw copy result, or a gate it waits on before answering.
class FakePrimitives final : public KeychainPrimitives {
public:
    // Both stores share one log and one lock, so the log records the order of calls across the
    // protected store and the file store, including calls made on other threads.
    FakePrimitives(QString name, std::shared_ptr<QStringList> log, std::shared_ptr<QMutex> logLock)
        : m_name(std::move(name)), m_log(std::move(log)), m_logLock(std::move(logLock))
    {}

    // Holds the items. For example, service "svc" and account "acct" are stored under the key
    // "svc|acct".
    QMap<QString, QByteArray> items; // key: service + "|" + account
    // A forced status is looked up only after the call has been logged, so a forced call still
    // shows in the log. The item map is left untouched.
    QMap<QString, qint32> forced;    // call name -> status answered instead
    // When this is set, copy answers it with success no matter what the item map holds. When a
    // forced status is also set, the value is paired with that status instead.
    std::optional<QVariant> copyValue;
    std::shared_ptr<QSemaphore> gate; // when set, every call waits for one release (at most 5 s)
    std::atomic<bool> finished{false};

    // Replaces only an existing item. A missing key answers itemNotFound, which is the answer that
    // leads the layer on to try add.
    qint32 update(const QString &service, const QString &account, const QByteArray &data) override
    {
        enter(u"update");
        if (auto status = forcedStatus(u"update"))
            return *status;
        if (!items.contains(key(service, account)))
            return KeychainStatus::itemNotFound;
        items[key(service, account)] = data;
        return KeychainStatus::success;
    }
    // Refuses to overwrite: an existing key answers duplicateItem, and the stored bytes stay as
    // they were.
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override
    {
        enter(u"add");
        if (auto status = forcedStatus(u"add"))
            return *status;
        if (items.contains(key(service, account)))
            return KeychainStatus::duplicateItem;
        items[key(service, account)] = data;
        return KeychainStatus::success;
    }
    // Checks in this order: a forced status, then copyValue, then the item map. So copyValue hides
    // stored items unless a status is forced.
    KeychainCopyResult copy(const QString &service, const QString &account) override
    {
        enter(u"copy");
        if (auto status = forcedStatus(u"copy"))
            return {*status, copyValue.value_or(QVariant())};
        if (copyValue)
            return {KeychainStatus::success, *copyValue};
        if (!items.contains(key(service, account)))
            return {KeychainStatus::itemNotFound, {}};
        return {KeychainStatus::success, items.value(key(service, account))};
    }
    // QMap::remove returns the number of entries it removed. Zero maps to itemNotFound.
    qint32 remove(const QString &service, const QString &account) override
    {
        enter(u"remove");
        if (auto status = forcedStatus(u"remove"))
            return *status;
        return items.remove(key(service, account)) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

    static QString key(const QString &service, const QString &account) { return service + u'|' + account; }

private:
    // Logs before waiting on the gate. A call that is stuck therefore still shows in the log while
    // it waits.
    void enter(QStringView call)
    {
        {
            QMutexLocker locker(m_logLock.get());
            m_log->append(m_name + u' ' + call.toString());
        }
        // Bounded, so a layer that waits for its calls fails here instead of hanging.
        if (gate)
            gate->tryAcquire(1, 5000);
    }
    // An empty optional means no status is forced for this call, so the fake goes on to its normal
    // behaviour.
    std::optional<qint32> forcedStatus(QStringView call) const
    {
        if (forced.contains(call.toString()))
            return forced.value(call.toString());
        return std::nullopt;
    }

    QString m_name;
    std::shared_ptr<QStringList> m_log;
    std::shared_ptr<QMutex> m_logLock;
};

// One item, "svc"/"acct", wired to the protected fake and then the file fake. The expected logs
// show the protected store is always asked first.
struct Fixture {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<QMutex> logLock = std::make_shared<QMutex>();
    std::shared_ptr<FakePrimitives> protectedStore = std::make_shared<FakePrimitives>("dp", log, logLock);
    std::shared_ptr<FakePrimitives> fileStore = std::make_shared<FakePrimitives>("file", log, logLock);
    KeychainItem item{QStringLiteral("svc"), QStringLiteral("acct"), {protectedStore, fileStore}};

    // Returns a copy taken under the lock, because stuck calls on other threads may still append
    // to the log.
    QStringList calls() const
    {
        QMutexLocker locker(logLock.get());
        return *log;
    }
    void clearCalls()
    {
        QMutexLocker locker(logLock.get());
        log->clear();
    }
    // The map key of the fixture's item, used to seed or inspect either fake directly.
    static QString key() { return FakePrimitives::key(QStringLiteral("svc"), QStringLiteral("acct")); }
};

// A stuck call leaves the busy flag set for every later test until it ends.
bool waitUntilIdle()
{
    // Polls every 5 ms for up to 10 s. It returns the busy state at the end, so an expired
    // deadline reports false.
    QDeadlineTimer deadline(10s);
    while (KeychainSecurity::isBusy() && !deadline.hasExpired())
        QThread::msleep(5);
    return !KeychainSecurity::isBusy();
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    // Every test must leave the shared busy flag clear. Otherwise the next test's calls would all
    // fall back at once.
    void cleanup() { QVERIFY(waitUntilIdle()); }

    // On the first save, update answers itemNotFound, so add follows, and then the file store is
    // cleared. On the second save, update succeeds, so no add is made.
    void saveOnAFreshSystemAddsAndClearsTheFileStore()
    {
        Fixture f;
        QVERIFY(f.item.save("secret"));
        QCOMPARE(f.calls(), (QStringList{"dp update", "dp add", "file remove"}));
        QCOMPARE(f.protectedStore->items.value(Fixture::key()), QByteArray("secret"));

        f.clearCalls();
        QVERIFY(f.item.save("second"));
        QCOMPARE(f.calls(), (QStringList{"dp update", "file remove"}));
        QCOMPARE(f.item.read(), std::optional<QByteArray>("second"));
    }

    // A read falls back to the file store when the protected store has no item. Only a save moves
    // the item across.
    void fileStoreItemIsReadAsIsAndMovedOnSave()
    {
        Fixture f;
        f.fileStore->items[Fixture::key()] = "legacy";
        QCOMPARE(f.item.read(), std::optional<QByteArray>("legacy"));
        QCOMPARE(f.calls(), (QStringList{"dp copy", "file copy"}));
        QVERIFY(f.fileStore->items.contains(Fixture::key())); // a read moves nothing

        QVERIFY(f.item.save("legacy"));
        QCOMPARE(f.protectedStore->items.value(Fixture::key()), QByteArray("legacy"));
        QVERIFY(!f.fileStore->items.contains(Fixture::key()));
    }

    // forcedCall has the form "<store> <call>". "both" also forces the file store's call to
    // ioError. An empty forcedCall forces nothing and seeds the protected store instead.
    void statusRouting_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("forcedCall");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("calls");

        const int missing = KeychainStatus::missingEntitlement;
        const int locked = KeychainStatus::interactionNotAllowed;
        const int notFound = KeychainStatus::itemNotFound;
        QTest::newRow("save without protected store goes to files")
            << "save"
            << "dp update" << missing << true << QStringList{"dp update", "file update"};
        QTest::newRow("save on a locked keyring writes no file")
            << "save"
            << "dp update" << locked << false << QStringList{"dp update"};
        QTest::newRow("save whose add fails") << "save"
                                              << "dp add" << locked << false << QStringList{"dp update", "dp add"};
        // The protected update reports missingEntitlement and the forced ioError in the file store
        // then fails the fallback, so the save fails after both updates.
        QTest::newRow("save failing in the file store too")
            << "save"
            << "both update" << missing << false << QStringList{"dp update", "file update"};
        QTest::newRow("read on a locked keyring reads no file")
            << "read"
            << "dp copy" << locked << false << QStringList{"dp copy"};
        QTest::newRow("read without protected store reads files")
            << "read"
            << "dp copy" << missing << true << QStringList{"dp copy", "file copy"};
        QTest::newRow("read failing with an I/O error")
            << "read"
            << "dp copy" << int(KeychainStatus::ioError) << false << QStringList{"dp copy"};
        // The status column is ignored here because nothing is forced. Both stores get a remove.
        QTest::newRow("delete found") << "delete"
                                      << "" << 0 << true << QStringList{"dp remove", "file remove"};
        QTest::newRow("delete not found") << "delete"
                                          << "dp remove" << notFound << true << QStringList{"dp remove", "file remove"};
        QTest::newRow("delete without protected store")
            << "delete"
            << "dp remove" << missing << true << QStringList{"dp remove", "file remove"};
        QTest::newRow("delete stopped by a locked keyring leaves the file")
            << "delete"
            << "dp remove" << locked << false << QStringList{"dp remove"};
        // A status that is not among the named ones ends the delete like a locked keyring: the
        // file store is not touched.
        QTest::newRow("delete stopped by an unexpected status leaves the file")
            << "delete"
            << "dp remove" << -25293 << false << QStringList{"dp remove"};
    }
    // Each row runs one operation and checks three things: the result, where the data ended up,
    // and the calls made in order.
    void statusRouting()
    {
        QFETCH(QString, operation);
        QFETCH(QString, forcedCall);
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, calls);

        Fixture f;
        // The item exists in the file store only, so reads and deletes show which store answered.
        f.fileStore->items[Fixture::key()] = "from file";
        // Only the row with nothing forced gives the protected store an item, so that a delete has
        // something to find there.
        if (forcedCall.isEmpty())
            f.protectedStore->items[Fixture::key()] = "protected";
        if (!forcedCall.isEmpty()) {
            // Takes the call name after the space. For example, "dp update" becomes "update".
            const QString call = forcedCall.section(u' ', 1);
            if (forcedCall.startsWith(u"dp") || forcedCall.startsWith(u"both"))
                f.protectedStore->forced[call] = status;
            if (forcedCall.startsWith(u"both"))
                f.fileStore->forced[call] = KeychainStatus::ioError;
        }
        if (operation == u"save") {
            QCOMPARE(f.item.save("new"), succeeds);
            const bool inFiles = f.fileStore->items.value(Fixture::key()) == "new";
            // The new value can reach the file store only when a missingEntitlement answer sent
            // the save there and the save succeeded.
            QCOMPARE(inFiles, succeeds && status == KeychainStatus::missingEntitlement);
        } else if (operation == u"read") {
            QCOMPARE(f.item.read().has_value(), succeeds);
            // The async read adds its own calls to the log. This is why reads compare only the
            // first entries, and only non-reads check the full length.
            QCOMPARE(test::run(f.item.readAsync()).get().has_value(), succeeds);
        } else {
            f.item.remove();
            // The file-store item is gone exactly when the delete is expected to succeed.
            QCOMPARE(!f.fileStore->items.contains(Fixture::key()), succeeds);
            QVERIFY(!f.protectedStore->items.contains(Fixture::key()));
        }
        QCOMPARE(f.calls().mid(0, calls.size()), calls);
        if (operation != u"read")
            QCOMPARE(f.calls().size(), calls.size());
    }

    void onlyByteResultsCountAsData_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("secret"));
        QTest::newRow("number") << QVariant(42);
        QTest::newRow("nothing") << QVariant();
    }
    void onlyByteResultsCountAsData()
    {
        QFETCH(QVariant, value);
        Fixture f;
        // A copy that reports success but returns a value that is not a byte array must not count
        // as data.
        f.protectedStore->copyValue = value;
        f.fileStore->items[Fixture::key()] = "from file";
        QCOMPARE(f.item.read(), std::nullopt);
        QCOMPARE(test::run(f.item.readAsync()).get(), std::nullopt);
        // Status success ends the read: the file store is not asked.
        QCOMPARE(f.calls(), (QStringList{"dp copy", "dp copy"}));
        // Status 0 with an empty byte array still gives an engaged, empty optional: a byte result
        // counts as data even when it is empty.
        QCOMPARE(KeychainItem::readResult({0, QByteArray()}).data, std::optional<QByteArray>(QByteArray()));
    }

    // The gate is never released in time. The fake's copy waits for up to 5 s, while the layer
    // gives up sooner and leaves the busy flag set.
    void stuckCallTimesOutAndLaterCallsFailAtOnce()
    {
        Fixture f;
        f.protectedStore->items[Fixture::key()] = "secret";
        f.protectedStore->gate = std::make_shared<QSemaphore>(0);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(f.item.read(), std::nullopt);
        // The lower bound shows the read waited out its time limit rather than failing at once.
        QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(KeychainSecurity::isBusy());

        // While the first call hangs, every call answers its fallback without queueing,
        // whatever the item and whatever the operation.
        KeychainItem other(QStringLiteral("svc2"), QStringLiteral("acct"), {f.protectedStore, f.fileStore});
        // None of these calls reaches a store. The log stays at the single stuck copy, and nothing
        // is written to the file store.
        QCOMPARE(f.item.read(), std::nullopt);
        QCOMPARE(other.read(), std::nullopt);
        QVERIFY(!other.save("x"));
        other.remove();
        QCOMPARE(test::run(f.item.readAsync()).get(), std::nullopt);
        QCOMPARE(f.calls(), (QStringList{"dp copy"}));
        QVERIFY(!f.fileStore->items.contains(Fixture::key()));

        // After this release the stuck copy returns. The following wait shows the busy flag clears
        // once the call ends.
        f.protectedStore->gate->release(); // the stuck call ends; its result is dropped
        QVERIFY(waitUntilIdle());
        // Clears the gate so that the next read answers straight away.
        f.protectedStore->gate.reset();
        QCOMPARE(f.item.read(), std::optional<QByteArray>("secret"));
    }

    // A save whose update hangs gives up with a single call in the log, and a hung step does not
    // trigger the file-store fallback.
    void saveStepsAreBoundedOneByOne()
    {
        Fixture f;
        f.protectedStore->gate = std::make_shared<QSemaphore>(0);
        // The update hangs: the save gives up after one limit and reports "not stored",
        // without trying the file store.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!f.item.save("secret"));
        QVERIFY(timer.elapsed() >= 700);
        QCOMPARE(f.calls(), (QStringList{"dp update"}));
        f.protectedStore->gate->release();
        QVERIFY(waitUntilIdle());
        // Checked after the late update has ended: its answer does not start a file-store write.
        QVERIFY(f.fileStore->items.isEmpty());
    }

    void asyncReadTimesOutAndDropsTheLateResult()
    {
        Fixture f;
        f.protectedStore->items[Fixture::key()] = "secret";
        f.protectedStore->gate = std::make_shared<QSemaphore>(0);

        QThread *resumedOn = nullptr;
        // The item is taken by value so that the coroutine frame holds its own item. The thread is
        // recorded once the coroutine resumes after the await.
        auto read = [](KeychainItem item, QThread *&thread) -> QCoro::Task<std::optional<QByteArray>> {
            auto value = co_await item.readAsync();
            thread = QThread::currentThread();
            co_return value;
        };
        QElapsedTimer timer;
        timer.start();
        const auto outcome = test::run(read(f.item, resumedOn));
        // The task completes by itself. The timed-out read is not left pending on the stuck call.
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.get(), std::nullopt);
        QVERIFY2(timer.elapsed() >= 950, qPrintable(QString::number(timer.elapsed())));
        // After the time limit the continuation runs on the calling thread, not on the thread that
        // is stuck in the store.
        QCOMPARE(resumedOn, QThread::currentThread());

        // The late answer arrives into a completion that has already been used.
        f.protectedStore->gate->release();
        QVERIFY(waitUntilIdle());
        // Gives any queued delivery of the late answer a chance to run before the next read.
        QTest::qWait(50);
        f.protectedStore->gate.reset();
        QCOMPARE(test::run(f.item.readAsync()).get(), std::optional<QByteArray>("secret"));
        // The log shows the timed-out copy and the fresh copy. The late answer caused no retry and
        // no file-store call.
        QCOMPARE(f.calls(), (QStringList{"dp copy", "dp copy"}));
    }

    // The file-store fallback also works through the coroutine path and resumes on the caller.
    void asyncReadReturnsTheAnswerAndResumesOnTheCaller()
    {
        Fixture f;
        f.fileStore->items[Fixture::key()] = "legacy";
        QThread *resumedOn = nullptr;
        auto read = [](KeychainItem item, QThread *&thread) -> QCoro::Task<std::optional<QByteArray>> {
            auto value = co_await item.readAsync();
            thread = QThread::currentThread();
            co_return value;
        };
        QCOMPARE(test::run(read(f.item, resumedOn)).get(), std::optional<QByteArray>("legacy"));
        QCOMPARE(resumedOn, QThread::currentThread());
        QCOMPARE(f.calls(), (QStringList{"dp copy", "file copy"}));
    }

    // With 8 threads doing 50 reads each, 400 results are expected. Each read either answers or
    // falls back when another caller holds the busy flag.
    void callersOnManyThreadsNeverWaitForEachOther()
    {
        // Overlapping callers either get the answer or the fallback, never a hang or a crash.
        Fixture f;
        f.protectedStore->items[Fixture::key()] = "secret";
        std::atomic<int> answered{0};
        std::atomic<int> fellBack{0};
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            // Captures the fixture and the counters by reference. This is sound only because every
            // thread is joined before the test returns.
            threads << QThread::create([&] {
                for (int n = 0; n < 50; ++n)
                    (f.item.read() ? answered : fellBack)++;
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // Bounded so that a deadlocked reader fails the test instead of hanging the run.
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        QCOMPARE(answered + fellBack, 400);
        // At least one read must get through, or falling back would pass trivially.
        QVERIFY(answered > 0);
    }

    // The file store on its own.

    void fileStoreKeepsItemsPrivateAndApart()
    {
        QTemporaryDir root;
        const QString directory = root.filePath(QStringLiteral("data/keychain"));
        QVERIFY(QDir().mkpath(directory));
        // Starts the folder with group and other read and exec rights. The check further down then
        // shows the store narrows the folder to its owner.
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                     | QFile::ExeOther));
        FileKeychainPrimitives store(directory);

        // On an empty store, update, copy and remove all report itemNotFound.
        QCOMPARE(store.update("svc", "acct", "x"), KeychainStatus::itemNotFound);
        QCOMPARE(store.copy("svc", "acct").status, KeychainStatus::itemNotFound);
        QCOMPARE(store.remove("svc", "acct"), KeychainStatus::itemNotFound);
        // The explicit length keeps the NUL byte, so the round trip must be byte-exact over all 7
        // bytes.
        QCOMPARE(store.add("svc", "acct", QByteArray("one\0two", 7)), KeychainStatus::success);
        QCOMPARE(store.add("svc", "acct", "again"), KeychainStatus::duplicateItem);
        QCOMPARE(store.copy("svc", "acct").value.toByteArray(), QByteArray("one\0two", 7));

        // Names that would be unsafe or ambiguous as file names stay separate items.
        const QList<std::pair<QString, QString>> names{
            {"svc/../x", "acct"}, {"sv", "cacct"}, {"svc", "acct\n"}, {QString::fromUtf8("服务"), ""}};
        for (const auto &[service, account] : names)
            QCOMPARE(store.add(service, account, service.toUtf8()), KeychainStatus::success);
        for (const auto &[service, account] : names)
            QCOMPARE(store.copy(service, account).value.toByteArray(), service.toUtf8());
        QCOMPARE(store.update("svc", "acct", "replaced"), KeychainStatus::success);
        QCOMPARE(store.copy("svc", "acct").value.toByteArray(), QByteArray("replaced"));

        const QFileInfo folder(directory);
        // Masking with 0x0777 keeps only Qt's user, group and other bits and drops the owner bits,
        // so the folder must be owner-only.
        QCOMPARE(folder.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        const QFileInfoList files = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden);
        // One file per item (1 + 4 = 5) shows that each name got its own file and no temporaries
        // were left behind.
        QCOMPARE(files.size(), 1 + names.size()); // no temporary files left behind
        for (const QFileInfo &file : files) {
            QVERIFY(file.fileName().endsWith(u".item"));
            // Each item file must be readable and writable only by its user.
            QCOMPARE(file.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
        }
        QCOMPARE(store.remove("svc", "acct"), KeychainStatus::success);
        QCOMPARE(store.copy("svc", "acct").status, KeychainStatus::itemNotFound);
    }

    // A writer killed mid-write leaves the old or the new item, never a torn one, and its
    // temporary is removed the next time a store opens the folder.
    void fileStoreSurvivesAKilledWriter()
    {
        QTemporaryDir root;
        const QString directory = root.filePath(QStringLiteral("keychain"));
        // Matches temporaries named "<name>.item." followed by six characters.
        const QStringList temporaries{QStringLiteral("*.item.??????")};
        // The kill delay grows by 3 ms per round, from 1 ms up to 34 ms, so the kill lands at
        // different points of the write.
        for (int round = 0; round < 12; ++round) {
            QVERIFY(test::killWhileRunning(QStringLiteral(TINDREL_KILLED_WRITER),
                                           {QStringLiteral("keychain"), directory},
                                           std::chrono::milliseconds(1 + round * 3)));
            // Opening a fresh store on the folder is what must remove the killed writer's
            // temporary.
            FileKeychainPrimitives store(directory);
            const QByteArray item = store.copy("svc", "acct").value.toByteArray();
            // Only the two complete sizes are accepted, 48 KiB of 'a' or 160 KiB of 'b'. Any other
            // length means a torn item.
            QVERIFY2(item == QByteArray(qsizetype{48} * 1024, 'a') || item == QByteArray(qsizetype{160} * 1024, 'b'),
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(item.size())));
            QCOMPARE(QDir(directory).entryList(temporaries, QDir::Files | QDir::Hidden), QStringList());
        }

        // Only abandoned temporaries go: one a live writer still holds stays.
        const QString abandoned = directory + QStringLiteral("/x.item.AbCdEf");
        // Both names match the temporary pattern. Only the lock taken below sets the two apart.
        const QString held = directory + QStringLiteral("/y.item.GhIjKl");
        for (const QString &path : {abandoned, held}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("half");
        }
        // An exclusive flock on this temporary stands for a writer that is still alive.
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        // Opening the store removes the unlocked temporary and leaves the locked one alone.
        FileKeychainPrimitives reopened(directory);
        QVERIFY(!QFile::exists(abandoned));
        QVERIFY(QFile::exists(held));
        ::close(holder);
        // The store keeps working after the cleanup.
        QCOMPARE(reopened.update("svc", "acct", "after"), KeychainStatus::success);
        QCOMPARE(reopened.copy("svc", "acct").value.toByteArray(), QByteArray("after"));
    }

    void fileStoreReportsAnUnwritableFolder()
    {
        QTemporaryDir root;
        QFile blocker(root.filePath(QStringLiteral("keychain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        // The store's path points at a regular file, so it cannot create or use a folder there.
        FileKeychainPrimitives store(blocker.fileName());
        // A folder that cannot be used shows up as ioError on add.
        QCOMPARE(store.add("svc", "acct", "x"), KeychainStatus::ioError);
    }
};

// Runs TestKeychain through the project's test main, without a GUI.
TINDREL_TEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
