// The shared components: every symbol the screens name has a real icon, the modal backdrop
// covers the whole window and keeps input from what lies behind it, the wrapped text of the
// history cards, the wrapped labels' remembered heights, and the weights the fonts ask for.
#include "ui/WrappedTextView.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacModalBackdrop.h"
#include "ui/components/SorvelMacModalCard.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/TextLabel.h"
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
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <functional>

using namespace tindrel;

namespace {

// Symbol names in the screens' sources: every dotted lower-case literal ("mic.fill", …).
QSet<QString> symbolsNamedInSources()
{
    // The pattern only matches literals written as QStringLiteral("...") whose text is a
    // lower-case word followed by at least one dotted part of lower-case letters or digits. So
    // "mic.fill" matches, while "Mic.fill", a bare "mic" or a plain string literal do not. Capture
    // group 1 is the symbol name without its quotes.
    static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([a-z]+(?:\\.[a-z0-9]+)+)\"\\)"));
    QSet<QString> symbols;
    // Walks every .cpp file under src/ui and its subdirectories, from the source root that
    // TINDREL_SOURCE_DIR gives at build time. Headers are not scanned, so a symbol named only in a
    // header is not checked.
    QDirIterator it(QStringLiteral(TINDREL_SOURCE_DIR "/src/ui"), {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped, so it adds no names instead of failing the
        // scan.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // globalMatch yields every non-overlapping match in the whole file. The set drops
        // duplicates, so a symbol named by many screens is checked once.
        for (const auto &match : literal.globalMatch(QString::fromUtf8(file.readAll())))
            symbols.insert(match.captured(1));
    }
    return symbols;
}

// Returns true at the first pixel with any non-zero alpha, so even one faint antialiased pixel
// counts as drawn. A null or fully transparent pixmap gives false.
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
    // Checks the icon table from both sides. Each listed symbol has a resource file and draws
    // something at the expected size. Each symbol the UI sources name is in the table. An unknown
    // name yields nothing.
    void everySymbolRendersFromTheTheme()
    {
        const QStringList table = SymbolIcons::symbols();
        // A lower bound on the table size, so an empty or cut-down table cannot pass the
        // per-symbol loop without checking anything.
        QVERIFY(table.size() >= 25);
        for (const QString &symbol : table) {
            QVERIFY2(QFile::exists(SymbolIcons::resourcePath(symbol)), qPrintable(symbol));
            // A 16-unit icon at device pixel ratio 2.0 is expected to come back at physical size:
            // 16 × 2.0 = 32 pixels each way.
            const QPixmap pixmap = SymbolIcons::pixmap(symbol, Qt::red, 16, 2.0);
            QCOMPARE(pixmap.size(), QSize(32, 32));
            QVERIFY2(hasInk(pixmap), qPrintable(symbol));
        }
        // If the source scan found nothing, the loop below would pass vacuously. The next line
        // therefore insists that one symbol known to be used was found.
        const QSet<QString> used = symbolsNamedInSources();
        QVERIFY(used.contains(QStringLiteral("mic.fill")));
        for (const QString &symbol : used)
            QVERIFY2(SymbolIcons::contains(symbol), qPrintable(QStringLiteral("no icon for ") + symbol));
        // An unknown name gives a null pixmap rather than a fallback glyph.
        QVERIFY(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), Qt::red, 16).isNull());
    }

    void iconsTakeTheTint()
    {
        // The icon is drawn at 16 units with no ratio argument.
        const QImage image = SymbolIcons::pixmap(QStringLiteral("stop.fill"), QColor(0, 200, 0), 16).toImage();
        // The centre pixel (8, 8) of a filled stop glyph is expected to lie inside the shape.
        const QRgb centre = image.pixel(8, 8);
        // The inside pixel must carry exactly the tint's channels, green 200 and red 0, so the
        // glyph is recoloured rather than drawn in its resource's own colour.
        QCOMPARE(qGreen(centre), 200);
        QCOMPARE(qRed(centre), 0);
    }

    // Markup in a text from outside (an account's e-mail) is shown as written: rendered, its
    // picture would be read from a local file (/dev/zero never ends). The same for a tip.
    void labelsShowMarkupAsWritten()
    {
        // Creates a real local image file that the label could load.
        QTemporaryDir dir;
        // If either label read the text as HTML, its img element would load this picture and paint
        // solid red. The 40×40 size makes such a drawing large enough to find.
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString picture = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(red.save(picture));
        const QString markup = QStringLiteral("<img src=\"%1\" width=40 height=40>@example.com").arg(picture);

        TextLabel single(markup);
        WrappingLabel wrapping(markup);
        // Both label classes go through the same checks. The casts give the braced list a single
        // element type.
        for (QLabel *label : {static_cast<QLabel *>(&single), static_cast<QLabel *>(&wrapping)}) {
            // 600×60 is room enough for the picture and the address on one line, so a rendered
            // picture could not be clipped away and hide the fault being tested.
            label->resize(600, 60);
            const QImage drawn = label->grab().toImage();
            bool anyRed = false;
            // Stops at the first exactly pure red pixel. The label's own text in the default
            // palette does not produce that colour.
            for (int y = 0; y < drawn.height() && !anyRed; ++y)
                for (int x = 0; x < drawn.width() && !anyRed; ++x)
                    anyRed = drawn.pixel(x, y) == qRgb(255, 0, 0);
            QVERIFY2(!anyRed, "the label drew a local picture named in its text");
            // text() still returns the markup character for character; only the display is plain.
            QCOMPARE(label->text(), markup);
        }

        // setPlainToolTip is expected to store an escaped HTML form of the text.
        single.setPlainToolTip(markup);
        QTextDocument tip;
        // Parsing the stored tooltip back as HTML must give the original characters as plain text
        // and no img element. This shows the markup was escaped, not stripped.
        tip.setHtml(single.toolTip());
        QCOMPARE(tip.toPlainText(), markup);
        QVERIFY(!tip.toHtml().contains(QLatin1String("<img")));
        // An empty string clears the tooltip completely instead of leaving an escaped empty string
        // behind.
        single.setPlainToolTip({});
        QVERIFY(single.toolTip().isEmpty());
    }

    void sectionLabelShowsTheDetailOnlyWhenGiven()
    {
        // The second constructor argument does not become the detail: detail() stays empty until
        // setDetail is called.
        SorvelMacSectionLabel label(QStringLiteral("Transcript"), QStringLiteral("Editable result"));
        QCOMPARE(label.detail(), QString());
        label.setDetail(QStringLiteral("More"));
        QCOMPARE(label.detail(), QStringLiteral("More"));
    }

    void modalBackdropCoversTheWindowAndBlocksInputBehindIt()
    {
        // A real shown window with a menu bar, a button and a field. The backdrop then has live
        // widgets behind it to block, and window.rect() includes the menu bar area it must also
        // cover.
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
        // The backdrop is parented to the window and is given the card. present() shows it over
        // the window.
        auto *backdrop = new SorvelMacModalBackdrop(&window, card);
        backdrop->present();
        // The geometry must equal the whole window rect, not just the central widget's area.
        QCOMPARE(backdrop->geometry(), window.rect());
        // The card may be at most 40 pixels wider than maximumCardWidth, even in an 800-pixel
        // window.
        QVERIFY(card->width() <= SorvelMacModalCard::maximumCardWidth + 40);

        // The spies count clicks. If a click reached the button behind the backdrop, its count
        // would rise.
        QSignalSpy behindClicks(behind, &QPushButton::clicked);
        QSignalSpy confirmClicks(confirm, &QPushButton::clicked);
        // With the backdrop up, a click on the button behind it and typing into the field must
        // have no effect. The card's own button must still get its click.
        QTest::mouseClick(behind, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("typed"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(behindClicks.size(), 0);
        QCOMPARE(field->text(), QString());
        QCOMPARE(confirmClicks.size(), 1);
        // The field must not even hold focus, so keystrokes sent to the window cannot land in it.
        QVERIFY(!field->hasFocus());

        // After a resize and one event pass, the backdrop must match the new window size. It has
        // to follow its parent's resize events rather than keep the size it had at present().
        window.resize(1000, 700);
        QCoreApplication::processEvents();
        QCOMPARE(backdrop->geometry(), window.rect());

        // Once the backdrop is hidden, the same click reaches the button. This shows the earlier
        // blocking came from the backdrop alone.
        backdrop->hide();
        QTest::mouseClick(behind, Qt::LeftButton);
        QCOMPARE(behindClicks.size(), 1);
    }

    // The screens' fonts ask for a face's own weight where Qt would draw that face anyway (a
    // medium on a family without one shares the regular's font engine), and never for a
    // weight that draws differently: every weight ends on the face it asked for before.
    void typographyKeepsTheFaceOfEveryWeight()
    {
        // The application font is global. The scope guard restores it when the test returns,
        // including early returns from a failed QVERIFY, so later tests see the original font.
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        Typography::applyApplicationFont(QStringLiteral("en"));
        // Draws a fixed sample string on a white 160×24 image. Two fonts that give identical
        // images draw the same face at the same size.
        auto rendered = [](const QFont &font) {
            QImage image(160, 24, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sign in Agw 0123"));
            return image;
        };
        // The nine weights from 100 to 900 in steps of 100.
        for (int weight = 100; weight <= 900; weight += 100) {
            // asked is what a plain QFont with this weight resolves to. font is what Typography
            // returns for the same weight, whatever weight value it chose to put in the font.
            QFont asked = QApplication::font();
            asked.setPixelSize(13);
            asked.setWeight(QFont::Weight(weight));
            const QFont font = Typography::font(13, QFont::Weight(weight));
            // The style name and the rendered pixels must both match, so Typography may change the
            // requested weight only where the drawn face stays the same.
            QVERIFY2(QFontInfo(font).styleName() == QFontInfo(asked).styleName() && rendered(font) == rendered(asked),
                     qPrintable(QStringLiteral("weight %1 asked for as %2").arg(weight).arg(font.weight())));
        }
        // Medium is expected to come back as Normal. DemiBold and Bold are expected to pass
        // through unchanged.
        QCOMPARE(Typography::font(13, QFont::Medium).weight(), QFont::Normal);
        QCOMPARE(Typography::font(13, QFont::DemiBold).weight(), QFont::DemiBold);
        QCOMPARE(Typography::font(13, QFont::Bold).weight(), QFont::Bold);
    }

    // A text label lays its text out fewer times than QLabel yet gives exactly its sizes: a
    // pixel off would clip a line or shift a screen. Every text and set-up, wrapped or not, is
    // asked the size hints and the height at widths from none to far wider than the text.
    void textLabelSizesItselfAsQLabel()
    {
        // Each text takes a different path through QLabel's layout: empty, short, long with
        // spaces, CJK without spaces, a forced newline, trailing spaces, a word wider than the
        // narrow widths, tabs, a mixed right-to-left line, rich markup, and an ampersand mnemonic.
        const QStringList texts{
            {},
            QStringLiteral("Welcome back"),
            QStringLiteral("Record, transcribe, edit, copy, and auto-paste without leaving your desktop workflow."),
            QStringLiteral("录音、转写、编辑、复制并自动粘贴，无需离开你的桌面工作流。"),
            QStringLiteral("デスクトップの作業の流れを離れずに、録音、文字起こし、編集、コピー、自動貼り付け。"),
            QStringLiteral("First line\nand a second one after a forced break"),
            QStringLiteral("ends with spaces   "),
            QStringLiteral("an_unbreakable_word_much_wider_than_the_narrow_widths asked"),
            QStringLiteral("Tab\tstops\tin\ttext"),
            QStringLiteral("שלום עולם, a right-to-left text"),
            QStringLiteral("<b>Rich</b> text with <i>markup</i>"),
            QStringLiteral("&Mnemonic with a buddy"),
        };
        // Pixel sizes are set outright, so both labels start from the same metrics whatever the
        // platform's default point size. The 26 px DemiBold title covers a font changed after
        // construction.
        QFont regular = QApplication::font();
        regular.setPixelSize(13);
        QFont title = regular;
        title.setPixelSize(26);
        title.setWeight(QFont::DemiBold);
        // Exists only as the "buddy" set-up's target. With a buddy set, QLabel reads '&' as a
        // mnemonic marker, which changes the text it measures.
        QLineEdit buddy;
        // Each set-up is applied identically to both labels. Its name goes into the failure
        // message.
        const QList<std::pair<const char *, std::function<void(QLabel &)>>> setups{
            {"plain", [](QLabel &) {}},
            {"title font", [&](QLabel &l) { l.setFont(title); }},
            {"centred", [](QLabel &l) { l.setAlignment(Qt::AlignCenter); }},
            {"right", [](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
            {"bottom", [](QLabel &l) { l.setAlignment(Qt::AlignLeft | Qt::AlignBottom); }},
            {"justified", [](QLabel &l) { l.setAlignment(Qt::AlignJustify); }},
            {"margin and indent",
             [](QLabel &l) {
                 l.setMargin(6);
                 l.setIndent(12);
             }},
            {"contents margins", [](QLabel &l) { l.setContentsMargins(10, 4, 30, 8); }},
            {"framed", [](QLabel &l) { l.setFrameShape(QFrame::Box); }},
            {"minimum width", [](QLabel &l) { l.setMinimumWidth(120); }},
            {"maximum width", [](QLabel &l) { l.setMaximumWidth(300); }},
            {"selectable", [](QLabel &l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
            {"buddy", [&](QLabel &l) { l.setBuddy(&buddy); }},
        };
        // The full cross product: 12 texts × 13 set-ups × 2 wrap states = 312 label pairs.
        for (const QString &text : texts) {
            for (const auto &[setup, apply] : setups) {
                for (const bool wrap : {false, true}) {
                    // A fresh pair for each case, so no size cached in an earlier case can carry
                    // over.
                    TextLabel label(text);
                    QLabel reference(text);
                    // Plain unless asked: the markup case opts in, as our own literals would.
                    const Qt::TextFormat format = text.startsWith(u'<') ? Qt::RichText : Qt::PlainText;
                    // Format, font, wrap, then the set-up, in the same order on both labels. Any
                    // difference must then come from the label class, not from the order of calls.
                    // The title set-up replaces the regular font set just before it.
                    for (QLabel *each : {static_cast<QLabel *>(&label), &reference}) {
                        each->setTextFormat(format);
                        each->setFont(regular);
                        each->setWordWrap(wrap);
                        apply(*each);
                    }
                    // The failure location: the text's first 24 characters, the set-up name, and
                    // ", wrapped" when wrap is on.
                    const QString where =
                        QStringLiteral("%1, %2%3")
                            .arg(text.left(24), QLatin1String(setup), wrap ? QStringLiteral(", wrapped") : QString());
                    QVERIFY2(label.sizeHint() == reference.sizeHint(),
                             qPrintable(where
                                        + QStringLiteral(": sizeHint %1x%2 vs %3x%4")
                                              .arg(label.sizeHint().width())
                                              .arg(label.sizeHint().height())
                                              .arg(reference.sizeHint().width())
                                              .arg(reference.sizeHint().height())));
                    QVERIFY2(label.minimumSizeHint() == reference.minimumSizeHint(),
                             qPrintable(where + QStringLiteral(": minimumSizeHint")));
                    // Widths run from 0 and 1 (narrower than any glyph) to 2000 (wider than any
                    // text). 80 comes again last, so a height remembered from the first query at
                    // 80 must still agree after the other widths in between.
                    for (int width : {0, 1, 40, 80, 120, 200, 333, 640, 2000, 80})
                        QVERIFY2(label.heightForWidth(width) == reference.heightForWidth(width),
                                 qPrintable(where + QStringLiteral(": height at %1").arg(width)));
                }
            }
        }
    }

    // The sizes a label has worked out follow every change that moves its text: a stale size
    // would clip a line or leave a gap.
    void wrappingLabelAnswersAsQLabelAfterEveryChange_data()
    {
        // The row names record which layout path each flag value is meant to exercise.
        QTest::addColumn<bool>("selectable");
        QTest::newRow("measured by the label") << false;
        QTest::newRow("selectable, laid out by QLabel") << true;
    }

    void wrappingLabelAnswersAsQLabelAfterEveryChange()
    {
        // The same cumulative changes run once per row.
        QFETCH(bool, selectable);
        const QString text = QStringLiteral("Record, transcribe, edit, copy, and paste without leaving your workflow.");
        WrappingLabel label(text);
        QLabel reference(text);
        // WrappingLabel is built with no explicit settings, so the reference is given word wrap
        // and plain text to match. The first change, "nothing", checks that starting state.
        reference.setWordWrap(true);
        reference.setTextFormat(Qt::PlainText);
        if (selectable) {
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            reference.setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        // Changes pile up in order on the same pair of labels. For example, the indent change is
        // checked with the longer text, the 26 px font and the 12 px margin still in effect.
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
            {"alignment", [](QLabel &l) { l.setAlignment(Qt::AlignHCenter | Qt::AlignBottom); }},
            {"frame", [](QLabel &l) { l.setFrameShape(QFrame::Box); }},
            {"word wrap off", [](QLabel &l) { l.setWordWrap(false); }},
            {"rich text",
             [](QLabel &l) {
                 l.setTextFormat(Qt::RichText);
                 l.setText(QStringLiteral("<b>Now</b> rich"));
             }},
            {"plain again",
             [](QLabel &l) {
                 l.setTextFormat(Qt::PlainText);
                 l.setText(QStringLiteral("Plain once more, and short"));
             }},
        };
        // Each change is applied to both labels before any size is read. A stale cached size in
        // WrappingLabel would then differ from QLabel's fresh answer.
        for (const auto &[name, change] : changes) {
            change(label);
            change(reference);
            const QString where = QStringLiteral("after %1 change").arg(QLatin1String(name));
            QVERIFY2(label.sizeHint() == reference.sizeHint(), qPrintable(where));
            QVERIFY2(label.minimumSizeHint() == reference.minimumSizeHint(), qPrintable(where));
            // 80 is asked first and again last, so an answer cached at 80 must survive the queries
            // at 200 and 640.
            for (int width : {80, 200, 640, 80})
                QVERIFY2(label.heightForWidth(width) == reference.heightForWidth(width),
                         qPrintable(where + QStringLiteral(", at width %1").arg(width)));
        }
    }

    // The history cards' text: wrapped to the width asked, blank lines kept, a font change
    // laid out anew, and each paragraph starting on the side of its own script.
    void wrappedTextFollowsWidthFontAndDirection()
    {
        // At 2000 px the ten words fit on one line, so line is the height of a single line. It can
        // be no less than the font's line height.
        WrappedTextView view(QStringLiteral("one two three four five six seven eight nine ten"));
        const int line = view.heightForWidth(2000);
        QVERIFY(line >= view.fontMetrics().height());
        // At 60 px the words must wrap to at least four lines.
        QVERIFY(view.heightForWidth(60) >= 4 * line);
        // A second query at the same width gives the same value.
        QCOMPARE(view.heightForWidth(2000), line); // asked again: the same answer
        // "a\n\nb" is three lines including the blank middle one. Exactly three line heights shows
        // the empty paragraph is kept, not collapsed.
        view.setText(QStringLiteral("a\n\nb"));
        QCOMPARE(view.heightForWidth(2000), 3 * line);
        // Doubling the point size makes each of those three lines roughly twice as tall, about six
        // old lines in all. More than five shows the layout was rebuilt after setFont, not reused.
        QFont larger = view.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        view.setFont(larger);
        QVERIFY(view.heightForWidth(2000) > 5 * line);

        // A white background and black text, filled in, give the grab known colours, so text
        // pixels are the only dark ones. Sizing to heightForWidth(400) makes the two lines fill
        // the image.
        WrappedTextView mixed(QStringLiteral("left\nשלום עולם"));
        QPalette colors = mixed.palette();
        colors.setColor(QPalette::Window, Qt::white);
        colors.setColor(QPalette::WindowText, Qt::black);
        mixed.setPalette(colors);
        mixed.setAutoFillBackground(true);
        mixed.resize(400, mixed.heightForWidth(400));
        const QImage image = mixed.grab().toImage();
        // The first line is taken to lie in the top half and the second in the bottom half.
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
        // The English line's ink must exist, start within 20 px of the left and end before 200.
        // The Hebrew line's ink must lie wholly right of 200 and reach past 380 in the 400-px
        // view. So each paragraph is aligned by its own script, not by one direction for the whole
        // view.
        const auto [ltrFirst, ltrLast] = inkColumns(0, half);
        const auto [rtlFirst, rtlLast] = inkColumns(half, image.height());
        QVERIFY2(ltrLast >= 0 && ltrFirst < 20 && ltrLast < 200, "the English line starts on the left");
        QVERIFY2(rtlLast > 380 && rtlFirst > 200, "the Hebrew line starts on the right");
    }
};

// Creates the application object the widgets need and runs each private slot as a test, in
// declaration order.
QTEST_MAIN(TestComponents)
#include "tst_components.moc"
