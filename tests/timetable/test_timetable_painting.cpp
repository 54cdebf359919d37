// What the shared timetable painters put on screen inside the right-to-left interface: user-entered
// names and timings read as typed ("J. Smith.", "9.A", "1. nyelv", "07:30 - 08:15"), and the
// highlighted teacher's row lies pale yellow under the cells' own colours.
#include "ui/timetable/store_card_delegate.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/timetable_cell_delegate.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/screen_timetable_prompts.h"
#include "ui/timetable/week_list.h"
#include "painted_text.h"
#include "ui/theme/theme.h"
#include "ui/timetable/load_pages.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/busy_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>
#include "ui/widgets/text_direction.h"
#include "test_main.h"

namespace {

// The dark header of the teacher and class weeks, its section painter reachable.
struct Header : TimetableHeaderView {
    using TimetableHeaderView::paintSection;
};

QStyleOptionViewItem rtlOption(const QRect& rect) {
    QStyleOptionViewItem option;
    option.rect = rect;
    option.direction = Qt::RightToLeft;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    return option;
}

}  // namespace

class TestTimetablePainting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setLayoutDirection(Qt::RightToLeft); }

    // Each painter draws the texts of one of its cells; every name must stand on its line as typed.
    void namesReadAsTyped_data() {
        QTest::addColumn<QString>("painter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("week header timing") << "header" << QStringList{"07:30 - 08:15"};
        QTest::newRow("master head cell") << "head" << QStringList{"J. Smith.", "1. nyelv"};
        QTest::newRow("placed block") << "block" << QStringList{"1. nyelv", "9.A", "Art.2nd.Jr."};
        QTest::newRow("teacher list row") << "list" << QStringList{"J. Smith.", "1. nyelv"};
        QTest::newRow("store card") << "store" << QStringList{"9.A", "J. Smith."};
    }
    void namesReadAsTyped() {
        QFETCH(QString, painter);
        QFETCH(QStringList, expected);
        PaintedText device;
        QStandardItemModel model(1, 1);
        {
            QPainter p(&device);
            p.setLayoutDirection(Qt::RightToLeft);
            const QModelIndex idx = model.index(0, 0);
            if (painter == "header") {
                model.setHeaderData(0, Qt::Horizontal, QStringLiteral("1"), Qt::DisplayRole);
                model.setHeaderData(0, Qt::Horizontal, QStringLiteral("07:30 - 08:15"), TimetableHeaderTimingRole);
                Header header;
                header.setLayoutDirection(Qt::RightToLeft);
                header.setModel(&model);
                header.setDark(true);
                header.paintSection(&p, QRect(0, 0, 150, 60), 0);
            } else if (painter == "head" || painter == "block") {
                if (painter == "head") {
                    TimetableRowHead head;
                    head.name = QStringLiteral("J. Smith.");
                    head.subjectLine = QStringLiteral("1. nyelv");
                    model.setData(idx, QVariant::fromValue(head), TimetableRowHeadRole);
                } else {
                    TimetableCell cell;
                    cell.content = TimetableCell::Content::Block;
                    cell.title = QStringLiteral("1. nyelv");
                    cell.classNames = {QStringLiteral("9.A"), QStringLiteral("Art.2nd.Jr.")};
                    model.setData(idx, QVariant::fromValue(cell), TimetableCellRole);
                }
                TimetableCellDelegate delegate;
                delegate.paint(&p, rtlOption(QRect(0, 0, 200, 120)), idx);
            } else if (painter == "list") {
                WeekListRow row;
                row.name = QStringLiteral("J. Smith.");
                row.subjectLine = QStringLiteral("1. nyelv");
                model.setData(idx, QVariant::fromValue(row), WeekListRowRole);
                WeekListDelegate delegate;
                delegate.paint(&p, rtlOption(QRect(0, 0, 220, 60)), idx);
            } else {
                StoreCard card;
                card.title = QStringLiteral("9.A");
                card.subtitle = QStringLiteral("J. Smith.");
                card.footer = QStringLiteral("باقي: 1");
                StoreCardDelegate::paintCard(&p, QRect(0, 0, 100, 80), card, QApplication::font(), Qt::RightToLeft);
            }
        }
        const QStringList lines = device.linesLeftToRight();
        for (const QString& name : expected)
            QVERIFY2(lines.contains(name), qPrintable(name + " not among: " + lines.join(" | ")));
    }

    // A class's name in its row of the class list, in the interface's bold font at the list's width (the
    // same at every window size): on at most two lines, each standing whole in the row and in what the
    // painter lets show of it, the name whole or shortened at its end with "…".
    void classNameWholeInItsRow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("Arabic and Latin, two lines") << QStringLiteral("الصف 10 - ب (علمي) Science-2") << true;
        QTest::newRow("short") << QStringLiteral("الصف الأول أ") << true;
        QTest::newRow("Latin, longer than two lines") << QStringLiteral("Grade 11 (Sci.) Section Advanced Mathematics") << false;
        QTest::newRow("Arabic, longer than two lines")
            << QStringLiteral("الصف الحادي عشر - علمي متقدم (رياضيات وفيزياء) المجموعة الثانية") << false;
        QTest::newRow("one long word") << QStringLiteral("Grade11ScienceAdvancedMathematicsAndPhysics") << false;
    }
    void classNameWholeInItsRow() {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        QFont font(theme::registerFonts());
        font.setPointSize(11);  // as the application sets it
        QStandardItemModel model(1, 1);
        WeekListRow row;
        row.name = name;
        row.teacher = false;
        row.count = 7;
        model.setData(model.index(0, 0), QVariant::fromValue(row), WeekListRowRole);
        const QRect rowRect(0, 0, 206, WeekListDelegate::kRowHeight);  // the list's width beside its scroll bar
        QStyleOptionViewItem option = rtlOption(rowRect);
        option.font = font;
        PaintedText device;
        {
            QPainter p(&device);
            p.setLayoutDirection(Qt::RightToLeft);
            WeekListDelegate().paint(&p, option, model.index(0, 0));
        }
        QFont bold = font;
        bold.setBold(true);
        const QFontMetricsF metrics(bold);
        // The letters painted, the count's "7" and the marks left out, to compare with the name's.
        const auto letters = [](QString text) {
            text.remove(QLatin1Char(' ')).remove(QChar(0x200D));
            std::sort(text.begin(), text.end());
            return text;
        };
        QStringList lines;
        QString painted;
        for (const PaintedText::PlacedLine& line : device.placedLines()) {
            const QString text = textdir::plain(line.text).remove(QLatin1Char('7'));
            const QRectF ink(line.left, line.baseline - metrics.ascent(), line.right - line.left, metrics.height());
            const QString where = QStringLiteral("\"%1\" at %2..%3").arg(line.text).arg(ink.top()).arg(ink.bottom());
            QVERIFY2(QRectF(rowRect).contains(ink), qPrintable(where));
            QVERIFY2(line.clip.isNull() || line.clip.contains(ink),
                     qPrintable(where + QStringLiteral(" shown in %1..%2").arg(line.clip.top()).arg(line.clip.bottom())));
            if (!text.trimmed().isEmpty()) {
                lines << text;
                painted += text;
            }
        }
        QVERIFY2(!lines.isEmpty() && lines.size() <= 2, qPrintable(lines.join(QStringLiteral(" | "))));
        if (whole) {
            QCOMPARE(letters(painted), letters(name));
            return;
        }
        // Shortened at its end: the last line ends in "…", and what shows is of the name.
        QVERIFY2(lines.last().contains(QChar(0x2026)), qPrintable(lines.join(QStringLiteral(" | "))));
        QString rest = letters(name);
        for (const QChar c : letters(painted.remove(QChar(0x2026)))) {
            const qsizetype at = rest.indexOf(c);
            QVERIFY2(at >= 0, qPrintable(lines.join(QStringLiteral(" | "))));
            rest.remove(at, 1);
        }
    }

    // A placed block's class names on the master's cells at both window sizes: the whole name when it can be
    // had at a readable size (wrapped at its blanks when that helps), else shortened at its end, never cut at
    // both ends; what is shortened is told whole in the cell's tooltip.
    void blockClassNamesWholeOrShortenedAtTheirEnd_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<bool>("whole");  // must be whole; otherwise whole or shortened at its end
        QTest::newRow("Latin at 1280") << QStringList{"Grade 11 (Sci.)"} << QSize(25, 60) << false;
        QTest::newRow("Latin at 1600") << QStringList{"Grade 11 (Sci.)"} << QSize(34, 60) << false;
        QTest::newRow("Latin, wide") << QStringList{"Grade 11 (Sci.)"} << QSize(60, 60) << true;
        QTest::newRow("Arabic at 1600") << QStringList{"الصف الأول - أ"} << QSize(34, 60) << false;
        QTest::newRow("Arabic, wide") << QStringList{"الصف الأول - أ"} << QSize(70, 60) << true;
        QTest::newRow("short at 1280") << QStringList{"10-B"} << QSize(25, 60) << true;
        QTest::newRow("two at 1600") << QStringList{"10-B", "Lab 2"} << QSize(34, 60) << true;
    }
    void blockClassNamesWholeOrShortenedAtTheirEnd() {
        QFETCH(QStringList, names);
        QFETCH(QSize, cell);
        QFETCH(bool, whole);
        QStandardItemModel model(1, 1);
        TimetableCell block;
        block.content = TimetableCell::Content::Block;
        block.classNames = names;
        block.blockColor = QColor(0x1E, 0x88, 0xE5);
        model.setData(model.index(0, 0), QVariant::fromValue(block), TimetableCellRole);
        TimetableCellDelegate delegate;
        PaintedText device;
        {
            QPainter p(&device);
            p.setLayoutDirection(Qt::RightToLeft);
            delegate.paint(&p, rtlOption(QRect(QPoint(0, 0), cell)), model.index(0, 0));
        }
        const QStringList lines = device.linesLeftToRight();
        const QString all = lines.join(QStringLiteral(" | "));
        // Inside the block (a pixel of frame and two of margin each side).
        QVERIFY2(device.widestLine() <= cell.width() - 6 + 0.5, qPrintable(QString::number(device.widestLine()) + ": " + all));
        const bool shownWhole = lines.join(QLatin1Char(' ')) == names.join(QLatin1Char(' '));
        QVERIFY2(shownWhole || !whole, qPrintable(all));
        if (!shownWhole) {
            // Each line the start of its name, ending in "…".
            QVERIFY2(!lines.isEmpty(), "nothing painted");
            for (const QString& line : lines) {
                QVERIFY2(line.endsWith(QChar(0x2026)), qPrintable(all));
                QVERIFY2(names.first().startsWith(line.chopped(1)), qPrintable(all));
            }
        }
        // The tooltip of a shortened block holds the whole names.
        QTableView view;
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.horizontalHeader()->setMinimumSectionSize(1);
        view.verticalHeader()->setMinimumSectionSize(1);
        view.horizontalHeader()->resizeSection(0, cell.width());
        view.verticalHeader()->resizeSection(0, cell.height());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect r = view.visualRect(model.index(0, 0));
        QHelpEvent help(QEvent::ToolTip, r.center(), view.viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(view.viewport(), &help);
        const QString tip = QToolTip::isVisible() ? textdir::plain(QToolTip::text()) : QString();
        QToolTip::hideText();
        if (shownWhole)
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
        else
            QVERIFY2(tip.contains(names.first()), qPrintable(tip));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty()) {
            view.resize(cell.width() + 40, cell.height() + 40);
            view.grab().save(QStringLiteral("%1/block-%2.png").arg(folder, QString(QTest::currentDataTag()).replace(' ', '_')));
        }
    }

    // A store card's class list keeps its size and wraps onto a second line at a comma rather than
    // shrinking or ending in an ellipsis, on the card sizes of both window sizes.
    void storeCardWrapsItsClassList_data() {
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("three at 1280") << QStringList{"13D1", "13D2", "13D3"} << QSize(74, 78);
        QTest::newRow("two long at 1280") << QStringList{"08A-N", "08B-N"} << QSize(74, 78);
        QTest::newRow("three at 1600") << QStringList{"08A-N", "08B-N", "08C-N"} << QSize(100, 105);
    }
    void storeCardWrapsItsClassList() {
        QFETCH(QStringList, classes);
        QFETCH(QSize, size);
        StoreCard card;
        card.title = classes.join(QLatin1Char(','));
        card.subtitle = QStringLiteral("J. Smith.");
        card.footer = QStringLiteral("باقي: 2");
        PaintedText device;
        {
            QPainter p(&device);
            StoreCardDelegate::paintCard(&p, QRect(QPoint(0, 0), size), card, QApplication::font(), Qt::RightToLeft);
        }
        const QStringList lines = device.linesLeftToRight();
        const QString all = lines.join(QStringLiteral(" | "));
        QVERIFY2(!all.contains(QChar(0x2026)), qPrintable(all));
        for (const QString& name : classes)
            QVERIFY2(all.contains(name), qPrintable(name + " not among: " + all));
        // Wrapped, not shrunk onto one line: no painted line holds the whole list.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(card.title), qPrintable(all));
    }

    // The badges at a block's top corners (the partner's group, the slot lock) stand in a band of their
    // own: the class names start below it, on the master's cells at both window sizes.
    void badgesLeaveTheNamesClear_data() {
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<bool>("partner");
        QTest::addColumn<QStringList>("names");
        const QStringList two{"10-B", "Lab 2"}, three{"7A", "7B", "7C"};
        QTest::newRow("partner, two at 1280") << QSize(25, 60) << true << two;
        QTest::newRow("partner, three at 1280") << QSize(25, 60) << true << three;
        QTest::newRow("partner, three at 1600") << QSize(34, 60) << true << three;
        QTest::newRow("locked, three at 1600") << QSize(34, 60) << false << three;
    }
    void badgesLeaveTheNamesClear() {
        QFETCH(QSize, cell);
        QFETCH(bool, partner);
        QFETCH(QStringList, names);
        TimetableCellDelegate delegate;
        const auto painted = [&](const QStringList& names) {
            QStandardItemModel model(1, 1);
            TimetableCell block;
            block.content = TimetableCell::Content::Block;
            block.classNames = names;
            block.blockColor = QColor(0x1E, 0x88, 0xE5);
            block.partnerView = partner;
            block.slotLocked = !partner;
            model.setData(model.index(0, 0), QVariant::fromValue(block), TimetableCellRole);
            QImage image(cell, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setLayoutDirection(Qt::RightToLeft);
            delegate.paint(&p, rtlOption(QRect(QPoint(0, 0), cell)), model.index(0, 0));
            p.end();
            return image;
        };
        const QImage named = painted(names);
        const QImage bare = painted({});
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            named.scaled(cell * 4).save(QStringLiteral("%1/badge-%2.png").arg(folder, QString(QTest::currentDataTag()).replace(' ', '_')));
        // The badge's band, the circle's 15 px and a pixel under it, looks as without names...
        QCOMPARE(named.copy(0, 0, cell.width(), 16), bare.copy(0, 0, cell.width(), 16));
        // ...and the names are there, below it.
        QVERIFY(named != bare);
    }

    // While a save runs the floating button reads "جاري الحفظ..." with the spinner beside the words, in the
    // interface's font, not drawn over them.
    void saveSpinnerBesideItsLabel() {
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([before] { QApplication::setFont(before); });
        QFont font(theme::registerFonts());
        font.setPointSize(11);
        QApplication::setFont(font);
        QWidget host;
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(800, 400);
        auto* overlay = new QWidget(&host);
        BusyButton* save = timetablescreen::makeSaveButton(&host, QStringLiteral("#2E3B55"), [] {});
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        timetablescreen::updateSaveButton(save, true, true);
        timetablescreen::placeSaveButton(&host, save, 8, overlay);
        QCOMPARE(save->text(), QStringLiteral("جاري الحفظ..."));
        auto* spinner = save->findChild<BusySpinner*>();
        QVERIFY(spinner && spinner->isVisible());
        const int words = save->fontMetrics().horizontalAdvance(save->text());
        const QRect label((save->width() - words) / 2, 0, words, save->height());
        QVERIFY2(!spinner->geometry().intersects(label),
                 qPrintable(QStringLiteral("spinner %1..%2, words %3..%4").arg(spinner->x()).arg(spinner->geometry().right())
                                .arg(label.left()).arg(label.right())));
        QVERIFY(save->rect().contains(spinner->geometry()));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            save->grab().save(folder + QStringLiteral("/save-busy.png"));
        timetablescreen::updateSaveButton(save, false, true);
        QCOMPARE(save->text(), QStringLiteral("حفظ التعديلات"));
        QVERIFY(!spinner->isVisible());
    }

    // The highlighted teacher's row: pale yellow under an empty cell and under the quota; a cell's own
    // colour (the first period's grey) paints over the tint.
    void highlightedRowTint() {
        QStandardItemModel model(1, 3);
        TimetableCell empty;
        TimetableCell firstPeriod;
        firstPeriod.background = QColor(0xF5, 0xF5, 0xF5);
        model.setData(model.index(0, 0), 7, TimetableQuotaRole);
        model.setData(model.index(0, 1), QVariant::fromValue(empty), TimetableCellRole);
        model.setData(model.index(0, 2), QVariant::fromValue(firstPeriod), TimetableCellRole);
        TimetableCellDelegate delegate;
        auto paintedCentre = [&](int column, bool tinted) {
            model.setData(model.index(0, column), tinted, TimetableRowTintRole);
            QImage image(60, 60, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            delegate.paint(&p, rtlOption(QRect(0, 0, 60, 60)), model.index(0, column));
            p.end();
            return QColor(image.pixel(40, 40));
        };
        QCOMPARE(paintedCentre(1, true), TimetableCellDelegate::rowTint());
        QCOMPARE(paintedCentre(1, false), QColor(Qt::white));
        QCOMPARE(paintedCentre(0, true), TimetableCellDelegate::rowTint());
        QCOMPARE(paintedCentre(2, true), QColor(0xF5, 0xF5, 0xF5));
    }

    // The conflict report: its count line in bold over the rest, all inside one scrolling body whose
    // height stays bounded whatever the list's length.
    void conflictReportBoldAndScrolling() {
        QWidget host;
        host.show();
        ScreenTimetablePrompts prompts(&host);
        ConflictReport report{30, {}, 20};
        for (int i = 0; i < 10; ++i)
            report.lines << QStringLiteral("9.A - 1. nyelv - J. Smith.");
        prompts.showConflictReport(report);
        auto* dialog = host.findChild<QDialog*>(QStringLiteral("conflictReport"));
        QVERIFY(dialog);
        auto* count = dialog->findChild<QLabel*>(QStringLiteral("conflictReportCount"));
        QVERIFY(count && count->font().bold());
        QVERIFY(count->text().startsWith(QStringLiteral("تم العثور على 30 حصة متعارضة")));
        auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("conflictReportBody"));
        QVERIFY(body && body->isAncestorOf(count));
        auto* lines = dialog->findChild<QLabel*>(QStringLiteral("conflictReportLines"));
        QVERIFY(!lines->font().bold());
        QVERIFY(lines->text().endsWith(QStringLiteral("... و 20 حصص أخرى")));
        QVERIFY(body->maximumHeight() <= 360);
        dialog->close();
    }
};

TAVRO_TEST_MAIN(TestTimetablePainting)
#include "test_timetable_painting.moc"
