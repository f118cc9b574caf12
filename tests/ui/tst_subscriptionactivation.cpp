// The billing page's return from the browser under a real X11 window manager: after a
// checkout link was opened, another program's window takes the focus and then this window
// gets it back, and only that change of the application's state runs the refresh. Needs
// evilwm, xdotool and xmessage (scripts/install-deps); skipped without them.
#include "auth/OAuthDesktopIntegration.h"
#include "billing/SubscriptionBackend.h"
#include "billing/SubscriptionService.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "ui/SubscriptionView.h"
#include "ui/components/SorvelMacButton.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tindrel;

namespace {

void dropLog(const QString &) {}

// The three billing functions as a free account sees them; counts the status requests.
class FreeAccountBackend final : public SubscriptionBackend {
public:
    int fetches = 0;

    QCoro::Task<UserSubscription> fetchEntitlement() override
    {
        ++fetches;
        UserSubscription free;
        free.status = QStringLiteral("free");
        free.entitled = false;
        free.creditsTotal = 600;
        co_return free;
    }
    QCoro::Task<QString> createCheckout(BillingPlan) override
    {
        co_return QStringLiteral("https://checkout.billing.test/buy");
    }
    QCoro::Task<QString> createPortalSession() override
    {
        co_return QStringLiteral("https://portal.billing.test/manage");
    }
};

// A browser that takes every link without opening a window: the focus moves are the test's.
class SilentBrowser final : public OAuthDesktopIntegration {
public:
    std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const override { return std::nullopt; }
    QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl) override { co_return std::nullopt; }
    QCoro::Task<void> claimCallbackScheme(QString) override { co_return; }
    QCoro::Task<bool> openInBrowser(QUrl) override { co_return true; }
};

int xdotool(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return process.exitCode();
}

} // namespace

class TestSubscriptionActivation : public QObject {
    Q_OBJECT

    QProcess m_windowManager;
    QProcess m_otherWindow;

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(dropLog);
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs the X11 platform");
        for (const char *tool : {"evilwm", "xdotool", "xmessage"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        // Our own window manager on the test display; when one already runs, evilwm leaves
        // at once and that one serves. Xvfb has few core fonts, but always the cursor font.
        m_windowManager.start(QStringLiteral("evilwm"), {QStringLiteral("-fn"), QStringLiteral("cursor")});
        QVERIFY(m_windowManager.waitForStarted());
        QTest::qWait(300);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_otherWindow, &m_windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }

    void returningFromAnotherWindowRefreshesOnce()
    {
        auto backend = std::make_shared<FreeAccountBackend>();
        SubscriptionService service(backend, QStringLiteral("billing.test"));
        SubscriptionViewModel::Dependencies dependencies;
        dependencies.service = &service;
        dependencies.desktop = std::make_shared<SilentBrowser>();
        SubscriptionView view([] {}, std::move(dependencies));
        view.setWindowTitle(QStringLiteral("tindrel-billing-page"));
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString ourWindow = QString::number(view.winId());
        QCOMPARE(xdotool({"windowactivate", "--sync", ourWindow}), 0);
        QVERIFY(QTest::qWaitFor([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !view.viewModel().isLoading(); }, 5000));
        QCOMPARE(backend->fetches, 1);

        auto *checkout = view.findChild<SorvelMacButton *>(QStringLiteral("upgradeMonthlyButton"));
        QVERIFY(checkout);
        QTest::mouseClick(checkout, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view.viewModel().refreshWhenActive(); }, 5000));

        // Another program's window takes the focus, as the browser would.
        m_otherWindow.start(QStringLiteral("xmessage"), {"-title", "tindrel-other-window", "The browser stands here."});
        QVERIFY(m_otherWindow.waitForStarted());
        QByteArray other;
        QCOMPARE(xdotool({"search", "--sync", "--name", "tindrel-other-window"}, &other), 0);
        other = other.split('\n').first();
        QCOMPARE(xdotool({"windowactivate", "--sync", QString::fromLatin1(other)}), 0);
        QVERIFY(QTest::qWaitFor([] { return qGuiApp->applicationState() != Qt::ApplicationActive; }, 5000));
        QTest::qWait(200);
        QCOMPARE(backend->fetches, 1); // leaving does not refresh
        QVERIFY(view.viewModel().refreshWhenActive());

        // Back to this window: one refresh.
        QCOMPARE(xdotool({"windowactivate", "--sync", ourWindow}), 0);
        QVERIFY(QTest::qWaitFor([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return backend->fetches == 2; }, 5000));
        QVERIFY(!view.viewModel().refreshWhenActive());

        // Away and back again without a new link: nothing more.
        QCOMPARE(xdotool({"windowactivate", "--sync", QString::fromLatin1(other)}), 0);
        QVERIFY(QTest::qWaitFor([] { return qGuiApp->applicationState() != Qt::ApplicationActive; }, 5000));
        QCOMPARE(xdotool({"windowactivate", "--sync", ourWindow}), 0);
        QVERIFY(QTest::qWaitFor([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }, 5000));
        QTest::qWait(300);
        QCOMPARE(backend->fetches, 2);
    }
};

TINDREL_TEST_MAIN(TestSubscriptionActivation)
#include "tst_subscriptionactivation.moc"
