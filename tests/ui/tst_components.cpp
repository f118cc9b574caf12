// The shared components: every symbol the screens name has a real icon, the modal backdrop
// covers the whole window and keeps input from what lies behind it, the wrapped text of the
// history cards, the wrapped labels' remembered heights, and the weights the fonts ask for.
#include "ui/WrappedTextView.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacModalBackdrop.h"
#include "ui/components/SorvelMacModalCard.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace tindrel;

namespace {

// Symbol names in the screens' sources: every dotted lower-case literal ("mic.fill", …).
QSet<QString> symbolsNamedInSources()
{
    static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([a-z]+(?:\\.[a-z0-9]+)+)\"\\)"));
    QSet<QString> symbols;
    QDirIterator it(QStringLiteral(TINDREL_SOURCE_DIR "/src/ui"), {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const auto &match : literal.globalMatch(QString::fromUtf8(file.readAll())))
            symbols.insert(match.captured(1));
    }
    return symbols;
}

bool hasInk(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class TestComponents : public QObject {
    Q_OBJECT
private slots:
    void everySymbolRendersFromTheTheme()
    {
        const QStringList table = SymbolIcons::symbols();
        QVERIFY(table.size() >= 25);
        for (const QString &symbol : table) {
            QVERIFY2(QFile::exists(SymbolIcons::resourcePath(symbol)), qPrintable(symbol));
            const QPixmap pixmap = SymbolIcons::pixmap(symbol, Qt::red, 16, 2.0);
            QCOMPARE(pixmap.size(), QSize(32, 32));
            QVERIFY2(hasInk(pixmap), qPrintable(symbol));
        }
        const QSet<QString> used = symbolsNamedInSources();
        QVERIFY(used.contains(QStringLiteral("mic.fill")));
        for (const QString &symbol : used)
            QVERIFY2(SymbolIcons::contains(symbol), qPrintable(QStringLiteral("no icon for ") + symbol));
        QVERIFY(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), Qt::red, 16).isNull());
    }

    void iconsTakeTheTint()
    {
        const QImage image = SymbolIcons::pixmap(QStringLiteral("stop.fill"), QColor(0, 200, 0), 16).toImage();
        const QRgb centre = image.pixel(8, 8);
        QCOMPARE(qGreen(centre), 200);
        QCOMPARE(qRed(centre), 0);
    }

    void sectionLabelShowsTheDetailOnlyWhenGiven()
    {
        SorvelMacSectionLabel label(QStringLiteral("Transcript"), QStringLiteral("Editable result"));
        QCOMPARE(label.detail(), QString());
        label.setDetail(QStringLiteral("More"));
        QCOMPARE(label.detail(), QStringLiteral("More"));
    }

    void modalBackdropCoversTheWindowAndBlocksInputBehindIt()
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Menu"));
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        auto *behind = new QPushButton(QStringLiteral("Behind"));
        auto *field = new QLineEdit;
        layout->addWidget(behind);
        layout->addWidget(field);
        window.setCentralWidget(central);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *card = new SorvelMacModalCard;
        auto *confirm = new SorvelMacButton(SorvelMacButton::Style::danger, QStringLiteral("Delete"));
        card->addContent(confirm);
        auto *backdrop = new SorvelMacModalBackdrop(&window, card);
        backdrop->present();
        QCOMPARE(backdrop->geometry(), window.rect());
        QVERIFY(card->width() <= SorvelMacModalCard::maximumCardWidth + 40);

        QSignalSpy behindClicks(behind, &QPushButton::clicked);
        QSignalSpy confirmClicks(confirm, &QPushButton::clicked);
        QTest::mouseClick(behind, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("typed"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(behindClicks.size(), 0);
        QCOMPARE(field->text(), QString());
        QCOMPARE(confirmClicks.size(), 1);
        QVERIFY(!field->hasFocus());

        window.resize(1000, 700);
        QCoreApplication::processEvents();
        QCOMPARE(backdrop->geometry(), window.rect());

        backdrop->hide();
        QTest::mouseClick(behind, Qt::LeftButton);
        QCOMPARE(behindClicks.size(), 1);
    }

    // The screens' fonts ask for a face's own weight where Qt would draw that face anyway (a
    // medium on a family without one shares the regular's font engine), and never for a
    // weight that draws differently: every weight ends on the face it asked for before.
    void typographyKeepsTheFaceOfEveryWeight()
    {
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        Typography::applyApplicationFont(QStringLiteral("en"));
        auto rendered = [](const QFont &font) {
            QImage image(160, 24, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sign in Agw 0123"));
            return image;
        };
        for (int weight = 100; weight <= 900; weight += 100) {
            QFont asked = QApplication::font();
            asked.setPixelSize(13);
            asked.setWeight(QFont::Weight(weight));
            const QFont font = Typography::font(13, QFont::Weight(weight));
            QVERIFY2(QFontInfo(font).styleName() == QFontInfo(asked).styleName() && rendered(font) == rendered(asked),
                     qPrintable(QStringLiteral("weight %1 asked for as %2").arg(weight).arg(font.weight())));
        }
        QCOMPARE(Typography::font(13, QFont::Medium).weight(), QFont::Normal);
        QCOMPARE(Typography::font(13, QFont::DemiBold).weight(), QFont::DemiBold);
        QCOMPARE(Typography::font(13, QFont::Bold).weight(), QFont::Bold);
    }

    // A wrapped label remembers its heights, yet answers as QLabel does after every change
    // that moves its text: a stale height would clip a line or leave a gap.
    void wrappingLabelAnswersAsQLabelAfterEveryChange()
    {
        const QString text = QStringLiteral("Record, transcribe, edit, copy, and paste without leaving your workflow.");
        WrappingLabel label(text);
        QLabel reference(text);
        reference.setWordWrap(true);
        const QList<std::pair<const char *, std::function<void(QLabel &)>>> changes{
            {"nothing", [](QLabel &) {}},
            {"text", [](QLabel &l) { l.setText(l.text() + QStringLiteral(" And one more sentence to wrap.")); }},
            {"font",
             [](QLabel &l) {
                 QFont font = l.font();
                 font.setPixelSize(26);
                 l.setFont(font);
             }},
            {"margin", [](QLabel &l) { l.setMargin(12); }},
            {"indent", [](QLabel &l) { l.setIndent(40); }},
            {"contents margins", [](QLabel &l) { l.setContentsMargins(30, 10, 30, 10); }},
            {"word wrap off", [](QLabel &l) { l.setWordWrap(false); }},
        };
        for (const auto &[name, change] : changes) {
            change(label);
            change(reference);
            for (int width : {80, 200, 640, 80})
                QVERIFY2(
                    label.heightForWidth(width) == reference.heightForWidth(width),
                    qPrintable(QStringLiteral("after %1 change, at width %2").arg(QLatin1String(name)).arg(width)));
        }
    }

    // The history cards' text: wrapped to the width asked, blank lines kept, a font change
    // laid out anew, and each paragraph starting on the side of its own script.
    void wrappedTextFollowsWidthFontAndDirection()
    {
        WrappedTextView view(QStringLiteral("one two three four five six seven eight nine ten"));
        const int line = view.heightForWidth(2000);
        QVERIFY(line >= view.fontMetrics().height());
        QVERIFY(view.heightForWidth(60) >= 4 * line);
        QCOMPARE(view.heightForWidth(2000), line); // asked again: the same answer
        view.setText(QStringLiteral("a\n\nb"));
        QCOMPARE(view.heightForWidth(2000), 3 * line);
        QFont larger = view.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        view.setFont(larger);
        QVERIFY(view.heightForWidth(2000) > 5 * line);

        WrappedTextView mixed(QStringLiteral("left\nשלום עולם"));
        QPalette colors = mixed.palette();
        colors.setColor(QPalette::Window, Qt::white);
        colors.setColor(QPalette::WindowText, Qt::black);
        mixed.setPalette(colors);
        mixed.setAutoFillBackground(true);
        mixed.resize(400, mixed.heightForWidth(400));
        const QImage image = mixed.grab().toImage();
        const int half = image.height() / 2;
        // The leftmost and rightmost dark column of the rows [top, bottom).
        auto inkColumns = [&](int top, int bottom) {
            int first = image.width();
            int last = -1;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 128) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
            return std::pair{first, last};
        };
        const auto [ltrFirst, ltrLast] = inkColumns(0, half);
        const auto [rtlFirst, rtlLast] = inkColumns(half, image.height());
        QVERIFY2(ltrLast >= 0 && ltrFirst < 20 && ltrLast < 200, "the English line starts on the left");
        QVERIFY2(rtlLast > 380 && rtlFirst > 200, "the Hebrew line starts on the right");
    }
};

QTEST_MAIN(TestComponents)
#include "tst_components.moc"
