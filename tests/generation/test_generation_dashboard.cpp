// The generation screen without a run: the engine-progress throttle, the failure ending, the closing
// dialogs and the store summary.
#include "ui/shell/screen_inputs.h"
#include "test_services.h"
#include "platform/backend_client.h"
#include "ui/widgets/message_bar.h"
#include "platform/preferences.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/generation/generation_dialogs.h"
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include "ui/widgets/text_direction.h"
#include "painted_text.h"
#include "test_main.h"

namespace {

UnplacedLessonReport report(const QString& subject, int weekly, int placed) {
    UnplacedLessonReport r;
    r.subjectName = subject;
    r.teacherName = QStringLiteral("أحمد");
    r.classNames = QStringLiteral("الأول، الثاني");
    r.weeklyLessons = weekly;
    r.placedCount = placed;
    return r;
}

QStringList labelTexts(const QWidget* w) {
    QStringList texts;
    for (const QLabel* l : w->findChildren<QLabel*>())
        texts << QString(l->text()).remove(QChar(0x200F)).remove(QChar(0x2068)).remove(QChar(0x2069));  // direction marks are not shown
    return texts;
}

}  // namespace

class TestGenerationDashboard : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<TestServices> m_services;
    qint64 m_now = 100000;
    std::unique_ptr<QWidget> m_window;
    GenerationDashboard* m_screen = nullptr;

private slots:
    void initTestCase() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.json")));
        // Nothing here reaches the backend.
        m_client = std::make_unique<BackendClient>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("anon"), *m_prefs);
        m_services = std::make_unique<TestServices>(*m_client);
        m_services->services.clock = [this] { return m_now; };
    }

    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        m_screen = new GenerationDashboard(QStringLiteral("school"), generationDashboardInputs(m_services->services), m_window.get());
        m_window->show();
    }

    void cleanup() {
        m_window.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                delete w;
    }

    void startsIdle() {
        QVERIFY(!m_screen->isGenerating());
        QCOMPARE(m_screen->statusLine(), QStringLiteral("جاهز"));
        QCOMPARE(m_screen->progressFraction(), 0.0);
        QCOMPARE(m_screen->roundSummaryLine(0), QStringLiteral("…"));
        QVERIFY(m_screen->findChild<QWidget*>(QStringLiteral("fastGenerationButton"))->isVisible());
        QVERIFY(m_screen->findChild<QWidget*>(QStringLiteral("professionalGenerationButton"))->isVisible());
    }

    // A redraw at most every 150 ms unless the label or the placed count changes; completion always
    // redraws and is logged; the bar keeps the highest count; progress lines at multiples of 400 only.
    void engineProgressThrottle() {
        GenerationDashboard& d = *m_screen;
        d._onMultiAttemptEngineProgress(0, 100, 1000, QStringLiteral("رياضيات"), 0.1);
        QCOMPARE(d.statusLine(), QStringLiteral("رياضيات\n(100 / 1000 فترة)"));
        QCOMPARE(d.progressFraction(), 0.12 + 0.58 * 0.1);

        // The same label and count 100 ms later: nothing changes.
        m_now += 100;
        d._onMultiAttemptEngineProgress(0, 100, 1000, QStringLiteral("رياضيات"), 0.5);
        QCOMPARE(d.progressFraction(), 0.12 + 0.58 * 0.1);

        // A retry starting lower: the bar and the count stay at the highest.
        d._onMultiAttemptEngineProgress(0, 40, 1000, QStringLiteral("إعادة محاولة عشوائية 2/5..."), 0.04);
        QCOMPARE(d.statusLine(), QStringLiteral("إعادة محاولة عشوائية 2/5...\n(100 / 1000 فترة)"));
        QCOMPARE(d.progressFraction(), 0.12 + 0.58 * 0.1);
        QCOMPARE(d.highestPlacedCount(), 100);

        // 800 reached 150 ms after the last redraw: a progress line; 801 later: none.
        m_now += 150;
        d._onMultiAttemptEngineProgress(0, 800, 1000, QStringLiteral("علوم"), 0.8);
        QCOMPARE(d.operationsLog(), QStringList{QStringLiteral("✨ التقدّم: 800 / 1000 (80%)")});
        m_now += 200;
        d._onMultiAttemptEngineProgress(0, 801, 1000, QStringLiteral("علوم"), 0.801);
        QCOMPARE(d.operationsLog().size(), 1);

        // Complete within 150 ms of the last redraw, with the same label: redrawn and logged.
        m_now += 10;
        d._onMultiAttemptEngineProgress(0, 1000, 1000, QStringLiteral("علوم"), 1.0);
        QCOMPARE(d.operationsLog().last(), QStringLiteral("✨ اكتمال المحرك (1000 / 1000 فترة)."));
        QCOMPARE(d.progressFraction(), 0.12 + 0.58);
    }

    // Without a total the bar follows the engine's own fraction.
    void progressWithoutTotal() {
        m_screen->_onMultiAttemptEngineProgress(0, 0, 0, QStringLiteral("الحصص المقفولة"), 0.25);
        QCOMPARE(m_screen->progressFraction(), 0.12 + 0.58 * 0.25);
        QVERIFY(m_screen->operationsLog().isEmpty());
    }

    void failureEnding_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addRow("bare") << "فشل التوليد" << "فشل التوليد";
        QTest::addRow("with Exception:") << "Exception:   انقطع الاتصال" << "انقطع الاتصال";
        QTest::addRow("Exception inside") << "خطأ Exception: x" << "خطأ Exception: x";
    }
    void failureEnding() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        m_screen->_showError(message);
        QVERIFY(!m_screen->isGenerating());
        QCOMPARE(m_screen->statusLine(), QStringLiteral("خطأ"));
        QCOMPARE(m_screen->progressFraction(), 0.0);
        QCOMPARE(m_screen->operationsLog().last(), QStringLiteral("❌ خطأ: ") + shown);
        QCOMPARE(MessageBar::of(m_screen)->current().text, shown);
    }

    void successDialog_data() {
        QTest::addColumn<std::optional<int>>("store");
        QTest::addColumn<bool>("shortfall");
        QTest::addColumn<QString>("text");
        QTest::addRow("complete") << std::optional<int>(0) << false << "تم إنشاء الجدول بنجاح";
        QTest::addRow("no round") << std::optional<int>() << false << "تم إنشاء الجدول بنجاح";
        QTest::addRow("store and shortfall")
            << std::optional<int>(3) << true
            << "المخزن المنطقي قبل الحفظ النهائي: 3 فترات ناقصة.\n\nتم حفظ الجدول. وُجد نقص في التوزيع — راجع التقرير السابق للتفاصيل.";
    }
    void successDialog() {
        QFETCH(std::optional<int>, store);
        QFETCH(bool, shortfall);
        QFETCH(QString, text);
        m_screen->_showSuccessDialog(store, shortfall);
        auto* dialog = m_window->findChild<GenerationSuccessDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("تم التوليد"));
        QVERIFY(labelTexts(dialog).contains(text));
        // Only its button closes it.
        dialog->reject();
        dialog->close();
        QVERIFY(dialog->isVisible());
        auto* ok = dialog->findChild<QPushButton*>();
        QCOMPARE(ok->text(), QStringLiteral("موافق"));
        ok->click();
        QVERIFY(!dialog->isVisible());
    }

    // The notes under the outcome: each lost lock on its own right-to-left line with its names isolated
    // (a double lesson said so, the classes listed), and the covers lost as a count, or said not to be
    // checked when they could not be read.
    void successNotes() {
        GenerationSuccessNotes notes;
        notes.refusedLocks = {RefusedLock{QStringLiteral("J. Smith."), QStringLiteral("الأحد"), 2,
                                          QStringLiteral("Art"), 2, {QStringLiteral("10-A"), QStringLiteral("10-B")}}};
        notes.coversLost = 2;
        const QString counted = generationSuccessText(0, false, notes);
        const QString line = QChar(0x200F) + QStringLiteral("• ") + textdir::isolated(QStringLiteral("J. Smith.")) +
                             QStringLiteral(" — ") + textdir::isolated(QStringLiteral("الأحد")) +
                             QStringLiteral("، الحصة 2 — ") + textdir::isolated(QStringLiteral("Art")) +
                             QStringLiteral(" (حصة مزدوجة) (") +
                             textdir::isolatedList({QStringLiteral("10-A"), QStringLiteral("10-B")}) + QLatin1Char(')');
        QVERIFY2(counted.contains(QStringLiteral("(1):\n") + line), qPrintable(counted));
        QVERIFY(counted.contains(QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: حصتان")));
        notes.coversLost = 0;
        QVERIFY(!generationSuccessText(0, false, notes).contains(QStringLiteral("حصص الاحتياط")));
        notes.coversLost = std::nullopt;
        const QString unchecked = generationSuccessText(0, false, notes);
        QVERIFY(unchecked.contains(QStringLiteral("⚠️ تعذّر التحقق من حصص الاحتياط المسجلة لليوم وما بعده")));
        QVERIFY(!unchecked.contains(QStringLiteral("فقدت حصتها")));
    }

    // A list of lost locks long enough to scroll: every line is drawn whole beside the scroll bar, which
    // stands at the left of a right-to-left dialog, where the lines end.
    void refusedLocksClearOfTheScrollBar() {
        theme::apply(*qApp);  // the application's font, style and scroll bars
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1280, 800);
        window.show();
        GenerationSuccessNotes notes;
        for (int i = 0; i < 30; ++i)
            notes.refusedLocks << RefusedLock{QStringLiteral("مختبر"), QStringLiteral("الأحد"), 2, QStringLiteral("علوم"),
                                              3, {QStringLiteral("الأول أ")}, 3};
        GenerationSuccessDialog dialog(&window, 3, true, notes);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>();
        auto* body = dialog.findChild<QLabel*>(QStringLiteral("generationSuccessText"));
        QVERIFY(scroll && body);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        const QImage shot = dialog.grab().toImage();
        if (const QString dir = qEnvironmentVariable("TAVRO_GRAB_DIR"); !dir.isEmpty())
            shot.save(dir + QStringLiteral("/generation_success_dialog.png"));
        // The label lies across the viewport: nothing of it is under the bar or cut at the viewport's edge.
        const QRect label(body->mapTo(scroll->viewport(), QPoint(0, 0)), body->size());
        QVERIFY2(label.left() >= 0 && label.right() <= scroll->viewport()->rect().right(),
                 qPrintable(QStringLiteral("label %1,%2 %3x%4 in a viewport %5 wide")
                                .arg(label.x()).arg(label.y()).arg(label.width()).arg(label.height())
                                .arg(scroll->viewport()->width())));
        // And its text is drawn whole: no ink in the label's leftmost column, where a line too wide for it
        // would be cut.
        const QImage text = body->grab().toImage();
        const QRgb paper = text.pixel(text.width() - 1, text.height() - 1);
        for (int y = 0; y < text.height(); ++y)
            QVERIFY2(text.pixel(0, y) == paper, qPrintable(QStringLiteral("ink at the left edge, row %1").arg(y)));
    }

    // The note appears only when the stored report differs from the engine's store, worded by whether
    // the engine's store was empty.
    void unplacedReportDialog_data() {
        QTest::addColumn<int>("engineTotal");
        QTest::addColumn<int>("engineLines");
        QTest::addColumn<QString>("note");
        QTest::addRow("same") << 3 << 2 << "";
        QTest::addRow("differs") << 1 << 1
                                 << "قبل الحفظ كان جدول المحرك ينقصه فترة واحدة (سطر واحد). الفارق مع المخزن يعني غالباً فترات لم "
                                    "تُحفَظ (مكان مشغول) أو خانات أُسقطت عند الجلب.";
        QTest::addRow("engine complete")
            << 0 << 0
            << "المحرك أظهر تغطية كاملة (خانات فريدة) ثم ظهر نقص في المخزن — غالباً اختلاف حروف معرّف الدرس، تكرار "
               "(درس+يوم+حصة) في القائمة، أو خانات مقفولة. راجع سجل العمليات أثناء التوليد.";
    }
    void unplacedReportDialog() {
        QFETCH(int, engineTotal);
        QFETCH(int, engineLines);
        QFETCH(QString, note);
        const QList<UnplacedLessonReport> reports{report(QStringLiteral("رياضيات"), 4, 2),
                                                  report(QStringLiteral("علوم (حصة مزدوجة)"), 2, 1)};
        m_screen->_showUnplacedReportDialog(reports, engineTotal, engineLines);
        auto* dialog = m_window->findChild<GenerationUnplacedReportDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("حصص لم يتم توزيعها"));
        QCOMPARE(dialog->width(), 420);
        QCOMPARE(dialog->height(), 416);  // 52 % of 800
        const QStringList texts = labelTexts(dialog);
        QVERIFY(texts.contains(QStringLiteral("⚠️ التقرير يعكس ما في القاعدة بعد الحفظ (ما يظهر في الجدول):\n3 فترات ناقصة (سطرا خطة).")));
        QCOMPARE(texts.contains(note), !note.isEmpty());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("unplacedReportNote")) != nullptr, !note.isEmpty());
        // One entry a report, in plan order, as given.
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("unplacedReportList"));
        QVERIFY(list);
        QCOMPARE(list->model()->rowCount(), 2);
        const auto entry = [&](int row) { return textdir::plain(list->model()->index(row, 0).data().toString()); };
        QCOMPARE(entry(0), QStringLiteral("رياضيات (موزَّع: 2 من أصل 4)\n👨🏫 المعلم: أحمد\n🏫 الفصل: الأول، الثاني"));
        QCOMPARE(entry(1), QStringLiteral("علوم (حصة مزدوجة) (موزَّع: 1 من أصل 2)\n👨🏫 المعلم: أحمد\n🏫 الفصل: الأول، الثاني"));
        // As the list draws them: the three lines of each, one under the other, every one inside the list.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->resize(420, 760);  // room for both entries below the note
        QTest::qWait(20);
        PaintedText painted;
        list->viewport()->render(&painted);
        const QStringList shown = painted.linesAsSeen();
        QVERIFY2(shown.size() >= 6, qPrintable(shown.join(QLatin1Char('\n'))));
        for (const PaintedText::PlacedLine& line : painted.placedLines())
            QVERIFY2(line.left >= -0.5 && line.right <= list->viewport()->width() + 0.5, qPrintable(line.text));
        dialog->findChild<QPushButton*>()->click();
        QVERIFY(!dialog->isVisible());
    }

    // Tab into the report's list frames its current entry in the focus colour; Down moves the frame to the
    // next entry; Tab out of the list leaves no frame.
    void reportListShowsTheKeyboardsEntry() {
        m_screen->_showUnplacedReportDialog({report(QStringLiteral("رياضيات"), 4, 2), report(QStringLiteral("علوم"), 2, 1)},
                                            3, 2);
        auto* dialog = m_window->findChild<GenerationUnplacedReportDialog*>();
        QVERIFY(dialog);
        dialog->resize(420, 760);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("unplacedReportList"));
        // Whether the entry's top edge, inside its row, is drawn in the focus colour.
        const auto framed = [list](int row) {
            const QImage shot = list->viewport()->grab().toImage();
            const QRect r = list->visualRect(list->model()->index(row, 0));
            return QColor(shot.pixel(r.center().x(), r.top() + 1)) == theme::colors::focus();
        };
        for (int i = 0; i < 3 && !list->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QTRY_VERIFY(framed(0));
        QVERIFY(!framed(1));
        QTest::keyClick(list, Qt::Key_Down);
        QTRY_VERIFY(framed(1));
        QVERIFY(!framed(0));
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        QTRY_VERIFY(!framed(1));
        dialog->close();
    }

    // A Latin subject that starts with a digit keeps its order inside the right-to-left line.
    void reportTitleKeepsALatinSubjectInOrder() {
        const QString title = QChar(0x200F) + unplacedReportTitle(report(QStringLiteral("1. nyelv"), 4, 3));
        QTextLayout layout(title, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(2000);
        layout.endLayout();
        // The full stop after the digit stands left of the word, not right of it ("nyelv .1").
        const int stop = int(title.indexOf(QLatin1Char('.'))), word = int(title.indexOf(QLatin1Char('y')));
        QVERIFY(line.cursorToX(stop) < line.cursorToX(word));
    }

    // A press beside the report closes it; one inside does not.
    void reportDialogClosesOnAPressBeside() {
        m_screen->_showUnplacedReportDialog({report(QStringLiteral("رياضيات"), 1, 0)}, 1, 1);
        QPointer<GenerationUnplacedReportDialog> dialog = m_window->findChild<GenerationUnplacedReportDialog*>();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("unplacedReportHeader")), Qt::LeftButton);
        QVERIFY(dialog && dialog->isVisible());
        QTest::mouseClick(m_screen, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!dialog);
    }

    void reportDialogHeightStaysInBounds() {
        m_window->resize(1000, 400);
        m_screen->_showUnplacedReportDialog({report(QStringLiteral("رياضيات"), 1, 0)}, 1, 1);
        QCOMPARE(m_window->findChild<GenerationUnplacedReportDialog*>()->height(), 320);
    }
};

TAVRO_TEST_MAIN(TestGenerationDashboard)
#include "test_generation_dashboard.moc"
