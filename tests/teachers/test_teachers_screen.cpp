// The teachers screen against tavro-backend: its cards, a deletion through the card's question, the
// workbook of the export read back, the ordering (drop, menu, position dialog, advanced order) and the
// import by paste.
#include "ui/shell/screen_inputs.h"
#include "scripted_file_dialogs.h"
#include "backend_test_session.h"
#include "card_drop.h"
#include "dialog_answers.h"
#include "failing_proxy.h"
#include "platform/clipboard.h"
#include "platform/print_dialogs.h"
#include "session_client.h"
#include "test_services.h"
#include "ui/teachers/import_teachers_dialog.h"
#include "ui/teachers/teacher_order_dialogs.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/text_direction.h"
#include "ui/teachers/teachers_screen.h"
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/teachers/time_off_grid.h"
#include "xlsx_reader.h"

#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QHelpEvent>
#include <QToolTip>
#include "test_main.h"

#include <qcoro/qcorotimer.h>

namespace test_teachers_screen {

namespace {

// Records the login cards' print job and answers as a cancelled print dialog.
class RecordingPrint : public PrintDialogs {
public:
    int calls = 0;
    QString job;
    QCoro::Task<bool> printPainted(QWidget*, QString jobName, QPageLayout, PagePainter) override {
        ++calls;
        job = jobName;
        co_return false;
    }
};

QStringList storedOrder(const OwnerSession& o) {
    QStringList names;
    for (const Json& r : o.select(QStringLiteral("teachers"), QStringLiteral("select=name&order=display_order")))
        names << QString::fromStdString(r["name"].get<std::string>());
    return names;
}

QStringList shownOrder(const TeachersProvider& teachers) {
    QStringList names;
    for (const Teacher& t : teachers.teachers())
        names << t.name;
    return names;
}

QAction* menuAction(QMenu* menu, const char* value) {
    for (QAction* a : menu->actions())
        if (a->data().toString() == QLatin1String(value))
            return a;
    return nullptr;
}

// The screen over a client that goes through a failing pass-through.
struct ProxiedScreen {
    ProxiedScreen(const TestBackend& backend, const OwnerSession& owner)
        : proxy(backend.url()), session(proxy.url(), backend, owner.owner), kit(*session.client) {
        window.resize(1000, 700);
        window.setLayoutDirection(Qt::RightToLeft);
        screen = new TeachersScreen(owner.schoolId(), teacherInputs(kit.services), &window);
        screen->resize(1000, 700);
        window.show();
        // The screen's own first read, finished before anything is moved.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.requests().contains(QStringLiteral("GET /rest/v1/teachers")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.requests().contains(QStringLiteral("GET /rest/v1/subjects")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!teachers.isLoading() && !teachers.teachers().isEmpty() && !subjects.isLoading(), 10000);
    }
    FailingProxy proxy;
    SessionClient session;
    TestServices kit;
    SubjectsProvider& subjects = kit.subjects;
    TeachersProvider& teachers = kit.teachers;
    TestClipboard& clipboard = kit.clipboard;  // what the import dialog pastes
    QWidget window;
    TeachersScreen* screen = nullptr;
};

struct Session {
    Session() : backend(TestBackend::fromEnv()), owner(backend), kit(owner.client()) {}
    TestBackend backend;
    OwnerSession owner;
    TestServices kit;
    SubjectsProvider& subjects = kit.subjects;
    TeachersProvider& teachers = kit.teachers;
    void load() {
        runTask(subjects.fetchSubjects(owner.schoolId()));
        runTask(teachers.fetchTeachers(owner.schoolId()));
    }
};

}  // namespace

class TestTeachersScreen : public QObject {
    Q_OBJECT
private slots:
    // A teacher's card after a save over another machine's rename, which also gave the teacher more
    // lessons: the card shows the name saved here and the planned load as stored.
    void cardAfterASaveOverShowsWhatIsStored() {
        installDialogKeys(qApp);
        Session s;
        const QString subject = s.owner.subject();
        const QString id = s.owner.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", subject.toStdString()}});
        s.owner.lesson(subject, 1, Json{{"teacher_id", id.toStdString()}, {"periods_count", 4}});
        QWidget window;
        window.resize(1000, 700);
        auto* screen = new TeachersScreen(s.owner.schoolId(), teacherInputs(s.kit.services), &window);
        screen->resize(1000, 700);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!s.teachers.isLoading() && s.teachers.getTeacherQuota(id) == 4, 10000);

        screen->_openTeacherDialog(id);
        AddTeacherDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window.findChild<AddTeacherDialog*>()) && !dialog->isSchoolLoading(), 10000);
        QPointer<AddTeacherDialog> guard(dialog);
        s.owner.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id, Json{{"name", "أحمد سالم"}});
        s.owner.lesson(subject, 1, Json{{"teacher_id", id.toStdString()}, {"periods_count", 16}, {"class_ids", Json::array({"c2"})}});
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setText(QStringLiteral("أحمد علي"));
        emit name->textEdited(name->text());
        QString asked;
        answerNextDialog(QStringLiteral("حفظ فوقه"), &asked);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QCOMPARE(asked, QStringLiteral("تغيّرت بيانات المعلم"));
        QCOMPARE(s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id).at(0)["name"], Json("أحمد علي"));
        QTRY_COMPARE_WITH_TIMEOUT(s.teachers.getTeacherQuota(id), 20, 10000);
        QCOMPARE(s.teachers.teachers().first().name, QStringLiteral("أحمد علي"));
    }

    void screenDeletesAndExports() {
        Session s;
        const QString subject = s.owner.subject(QStringLiteral("علوم"));
        s.owner.teacher(QStringLiteral("=SUM(A1)"), Json{{"subjects_id", subject.toStdString()}});
        const QString goneSubject = s.owner.subject(QStringLiteral("فيزياء"));
        const std::string gone = goneSubject.toStdString();
        s.owner.teacher(QStringLiteral("منى"), Json{{"subjects_id", gone}});
        s.owner.remove(QStringLiteral("subjects"), goneSubject);
        const QString third = s.owner.teacher(QStringLiteral("هند"));
        s.load();
        // The screen's file chooser and print dialog, scripted further down.
        ScriptedFileDialogs dialogs;
        RecordingPrint print;
        QWidget window;
        window.resize(1000, 700);
        window.setLayoutDirection(Qt::RightToLeft);
        s.kit.services.fileDialogs = &dialogs;
        s.kit.services.printDialogs = &print;
        auto* screen = new TeachersScreen(s.owner.schoolId(), teacherInputs(s.kit.services), &window);
        screen->resize(1000, 700);
        window.show();
        QCOMPARE(screen->grid()->model()->rowCount(), 3);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("teacherCount"))->text(),
                 QStringLiteral("عدد المعلمين: <b>3</b>"));

        // The card's buttons name themselves: across the card's top, from its left edge, delete, edit
        // and the ordering menu.
        {
            CardGridView* grid = screen->grid();
            grid->doItemsLayout();
            const QRect card = grid->cardRectOf(grid->model()->index(0, 0));
            QStringList tips;
            for (int x = card.left(); x < card.center().x(); x += 2) {
                QToolTip::hideText();
                const QPoint at(x, card.top() + 24);
                QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
                QApplication::sendEvent(grid->viewport(), &help);
                const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
                if (!tip.isEmpty() && (tips.isEmpty() || tips.last() != tip))
                    tips << tip;
            }
            QToolTip::hideText();
            QCOMPARE(tips, (QStringList{QStringLiteral("حذف"), QStringLiteral("تعديل"), QStringLiteral("ترتيب")}));
        }

        // The export cannot be started twice while it runs.
        QTemporaryDir dir;
        dialogs.savePath = dir.filePath(QStringLiteral("t.xlsx"));
        dialogs.delayMs = 200;
        auto* exportButton = screen->findChild<QToolButton*>(QStringLiteral("exportButton"));
        const qint64 idleIcon = exportButton->icon().cacheKey();
        exportButton->click();
        QVERIFY(screen->isExporting());
        QVERIFY(!exportButton->isEnabled());
        // The running button's icon turns (a spinner), frame after frame.
        const qint64 firstFrame = exportButton->icon().cacheKey();
        QVERIFY(firstFrame != idleIcon);
        QTRY_VERIFY(exportButton->icon().cacheKey() != firstFrame);
        // Printing waits for the export, and the other way round.
        auto* printButton = screen->findChild<QToolButton*>(QStringLiteral("printButton"));
        QVERIFY(!printButton->isEnabled());
        runTask(screen->_printTeacherLoginCards());
        QVERIFY(!screen->isPrinting());
        QTRY_VERIFY(!screen->isExporting());
        QVERIFY(exportButton->isEnabled() && printButton->isEnabled());
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم تصدير الملف"));

        // The login cards: "—" for a subject that is gone or missing, a missing number or PIN.
        const QList<TeacherLoginCardRow> cards = TeachersScreen::loginCardRows(s.teachers.teachers(), screen->subjectNames());
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards.at(0).subjectName, QStringLiteral("علوم"));
        QCOMPARE(cards.at(1).subjectName, QStringLiteral("—"));
        QCOMPARE(cards.at(2).subjectName, QStringLiteral("—"));
        QCOMPARE(cards.at(0).loginNumber, QStringLiteral("—"));
        QCOMPARE(cards.at(0).pin, QStringLiteral("—"));
        runTask(screen->_printTeacherLoginCards());
        QCOMPARE(print.calls, 1);
        QVERIFY(!screen->isPrinting() && printButton->isEnabled());
        QFile file(dialogs.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const XlsxContent book = readXlsx(file.readAll());
        QCOMPARE(book.names(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("المعلمين")}));
        QCOMPARE(book.sheets.at(0).cells.size(), 0);
        const XlsxSheet* sheet = book.sheet(QStringLiteral("المعلمين"));
        QVERIFY(sheet->cells.value("A1").bold && sheet->cells.value("B1").centred);
        QCOMPARE(sheet->text("A2"), QStringLiteral("=SUM(A1)"));
        QVERIFY(!sheet->cells.value("A2").hasFormula);
        QCOMPARE(sheet->cells.value("A2").kind, QStringLiteral("s"));
        QCOMPARE(sheet->text("B2"), QStringLiteral("علوم"));
        QCOMPARE(sheet->text("B3"), QString::fromStdString(gone));
        QCOMPARE(sheet->text("B4"), QStringLiteral("—"));
        QCOMPARE(sheet->rowCount, 4);
        const XlsxContent empty = readXlsx(TeachersScreen::buildTeachersWorkbook({}, {}));
        QCOMPARE(empty.sheet(QStringLiteral("المعلمين"))->rowCount, 1);

        // Deleting through the card's question.
        answerNextDialog(QStringLiteral("حذف"));
        screen->_confirmDelete(third);
        QTRY_COMPARE(screen->grid()->model()->rowCount(), 2);
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم حذف المعلم وكل حصصه"));
        QCOMPARE(s.owner.select(QStringLiteral("teachers")).size(), size_t(2));
    }

    void orderingStoresTheWholeListInOneRequest() {
        TestBackend backend = TestBackend::fromEnv();
        OwnerSession o(backend);
        for (int i = 0; i < 4; ++i)
            o.teacher(QString(QChar(u'A' + i)), Json{{"display_order", i}});
        ProxiedScreen p(backend, o);
        QCOMPARE(shownOrder(p.teachers), (QStringList{"A", "B", "C", "D"}));
        CardGridView* view = p.screen->grid();

        // A dropped on C: A ends third, in one request for the whole list.
        const QString idA = p.teachers.teachers().at(0).id;
        QVERIFY(!view->accepts({idA}, view->model()->index(0, 0)));
        dropCard(view, 0, 2);
        QCOMPARE(shownOrder(p.teachers), (QStringList{"B", "C", "A", "D"}));
        QCOMPARE(view->model()->index(2, 0).data(Qt::UserRole).toString(), idA);
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder(o), (QStringList{"B", "C", "A", "D"}), 10000);
        QCOMPARE(p.proxy.requests().filter(QStringLiteral("POST /rest/v1/rpc/set_display_orders")).size(), 1);
        QCOMPARE(p.proxy.requests().filter(QStringLiteral("PATCH /rest/v1/teachers")).size(), 0);

        // The last card's menu: its two downward entries are off; "to the top" moves it first.
        const QString idD = p.teachers.teachers().at(3).id;
        QMenu* menu = p.screen->_openOrderMenu(idD, QPoint(100, 100));
        QVERIFY(menu);
        QVERIFY(menuAction(menu, "move_to_top")->isEnabled() && menuAction(menu, "move_up")->isEnabled());
        QVERIFY(!menuAction(menu, "move_down")->isEnabled() && !menuAction(menu, "move_to_bottom")->isEnabled());
        menuAction(menu, "move_to_top")->trigger();
        menu->close();
        QCOMPARE(shownOrder(p.teachers), (QStringList{"D", "B", "C", "A"}));
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder(o), (QStringList{"D", "B", "C", "A"}), 10000);

        // The position dialog refuses what is not 1..4 and stays open; its own place changes nothing.
        auto* dialog = static_cast<MoveToPositionDialog*>(p.screen->_showMoveToPositionDialog(0));
        for (const char* typed : {"0", "", "ab", "5"}) {
            dialog->field()->setText(QString::fromLatin1(typed));
            dialog->submit();
            QVERIFY(dialog->isVisible());
            QCOMPARE(MessageBar::of(dialog)->current().text, QStringLiteral("الرجاء إدخال رقم بين 1 و 4"));
        }
        dialog->field()->setText(QStringLiteral("3"));
        dialog->submit();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(shownOrder(p.teachers), (QStringList{"B", "C", "D", "A"}));
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder(o), (QStringList{"B", "C", "D", "A"}), 10000);

        // A store that fails is said; the screen keeps the order it shows.
        p.proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/set_display_orders"));
        p.screen->_moveToPosition(0, 1);
        QCOMPARE(shownOrder(p.teachers), (QStringList{"C", "B", "D", "A"}));
        QTRY_VERIFY_WITH_TIMEOUT(MessageBar::of(p.screen)->current().text.startsWith(QStringLiteral("فشل تحديث الترتيب: ")),
                                 10000);
        QCOMPARE(storedOrder(o), (QStringList{"B", "C", "D", "A"}));
    }

    // By keyboard: Space on a card's order button (reached by Tab) opens its menu at that button, under
    // it and along its right edge as a button's menu opens right to left, wherever the mouse pointer is.
    void orderMenuOpensAtItsButtonByKeyboard() {
        TestBackend backend = TestBackend::fromEnv();
        OwnerSession o(backend);
        for (int i = 0; i < 3; ++i)
            o.teacher(QString(QChar(u'A' + i)), Json{{"display_order", i}});
        ProxiedScreen p(backend, o);
        p.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        CardGridView* view = p.screen->grid();
        view->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 6 && !(view->keyButton() == QLatin1String("order") && view->keyButtonIndex().row() == 1); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(view->keyButton(), QStringLiteral("order"));
        const QModelIndex card = view->keyButtonIndex();
        QRect button;
        for (const CardButton& b : view->cardDelegate()->buttons(view->cardRectOf(card), card, false))
            if (b.name == QLatin1String("order"))
                button = QRect(view->viewport()->mapToGlobal(b.rect.topLeft()), b.rect.size());
        QVERIFY(button.isValid());
        QTest::keyClick(view, Qt::Key_Space);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        const QRect shown = menu->geometry();
        menu->close();
        QVERIFY2(std::abs(shown.top() - button.bottom()) <= 2 && std::abs(shown.right() - button.right()) <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4; button at %5,%6 %7x%8")
                                .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                .arg(button.x()).arg(button.y()).arg(button.width()).arg(button.height())));
    }

    void advancedOrderWritesTheTypedNumbers() {
        TestBackend backend = TestBackend::fromEnv();
        OwnerSession o(backend);
        const QString arab = o.subject(QStringLiteral("عربي"));
        o.patch(QStringLiteral("subjects"), QStringLiteral("id=eq.") + arab, Json{{"display_order", 0}});
        o.teacher(QStringLiteral("بلا مادة"), Json{{"display_order", 0}});
        o.teacher(QStringLiteral("هند"), Json{{"display_order", 1}, {"subjects_id", arab.toStdString()}});
        o.teacher(QStringLiteral("منى"), Json{{"display_order", 2}, {"subjects_id", arab.toStdString()}});
        ProxiedScreen p(backend, o);
        auto* dialog = static_cast<AdvancedOrderDialog*>(p.screen->_showAdvancedOrderDialog());
        const QList<QLineEdit*> fields = dialog->fields();
        QCOMPARE(fields.size(), 3);
        // The teacher without a main subject comes last; the fields start at each own order.
        QCOMPARE(dialog->rowIds().last(), p.teachers.teachers().at(0).id);
        QCOMPARE(fields.at(0)->text(), QStringLiteral("1"));
        QCOMPARE(fields.at(2)->text(), QStringLiteral("0"));
        dialog->autoNumber();
        QCOMPARE(fields.at(2)->text(), QStringLiteral("3"));

        // An emptied field stops the save; a notification of the provider keeps what was typed.
        fields.at(1)->setText(QString());
        runTask(dialog->_save());
        QCOMPARE(dialog->errorText(), QStringLiteral("الرجاء إدخال أرقام صحيحة للترتيب"));
        runTask(p.teachers.fetchTeachers(o.schoolId()));
        QCOMPARE(fields.at(1)->text(), QString());
        QCOMPARE(dialog->fields(), fields);

        // 5, 5, 1: the third row first, the other two after it.
        fields.at(0)->setText(QStringLiteral("5"));
        fields.at(1)->setText(QStringLiteral("5"));
        fields.at(2)->setText(QStringLiteral("1"));
        runTask(dialog->_save());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(MessageBar::of(p.screen)->current().text, QStringLiteral("تم حفظ الترتيب بنجاح"));
        QCOMPARE(storedOrder(o).first(), QStringLiteral("بلا مادة"));
        QCOMPARE(shownOrder(p.teachers).first(), QStringLiteral("بلا مادة"));
        QCOMPARE(p.proxy.requests().filter(QStringLiteral("POST /rest/v1/rpc/set_display_orders")).size(), 1);

        // A refused write keeps the dialog open with the permissions text.
        p.proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/set_display_orders"));
        auto* again = static_cast<AdvancedOrderDialog*>(p.screen->_showAdvancedOrderDialog());
        runTask(again->_save());
        QVERIFY(again->isVisible());
        QVERIFY(!again->isSaving());
        QCOMPARE(again->errorText(), QStringLiteral("تعذر حفظ الترتيب. تحقق من الصلاحيات."));
        again->reject();
    }

    void importByPaste() {
        TestBackend backend = TestBackend::fromEnv();
        OwnerSession o(backend);
        const QString subject = o.subject(QStringLiteral("علوم"));
        o.teacher(QStringLiteral("قائم"), Json{{"display_order", 0}});
        ProxiedScreen p(backend, o);
        TestClipboard& clipboard = p.clipboard;

        auto* dialog = static_cast<ImportTeachersDialog*>(p.screen->_showImportDialog());
        dialog->_pasteFromClipboard();
        QCOMPARE(MessageBar::of(dialog)->current().text, QStringLiteral("الحافظة فارغة أو لا تحتوي على نصوص"));
        clipboard.held = QStringLiteral("1\tأحمد\r\n2\tفارغ\r\n3\tسارة\r\n");
        dialog->_pasteFromClipboard();
        QCOMPARE(dialog->rows().size(), 3);
        QCOMPARE(dialog->rows().at(0).name, QStringLiteral("1"));
        auto* importButton = dialog->findChild<QPushButton*>(QStringLiteral("importButton"));
        QCOMPARE(static_cast<BusyButton*>(importButton)->label(), QStringLiteral("استيراد (3)"));
        dialog->setRowName(0, QStringLiteral("أحمد "));
        dialog->setRowName(1, QStringLiteral("  "));
        dialog->setRowName(2, QStringLiteral("سارة"));

        // A row without a subject blocks everything and shows "مطلوب" under its choice.
        QTRY_VERIFY(!p.subjects.subjects().isEmpty());
        dialog->setRowSubject(0, subject);
        dialog->setRowSubject(1, subject);
        runTask(dialog->_importTeachers());
        QVERIFY(dialog->showsMissingSubjects());
        QCOMPARE(MessageBar::of(dialog)->current().text, QStringLiteral("الرجاء اختيار مادة لكل المعلمين قبل الاستيراد"));
        int shownErrors = 0;
        for (QLabel* error : dialog->findChildren<QLabel*>(QStringLiteral("subjectError")))
            shownErrors += error->isVisibleTo(dialog) ? 1 : 0;
        QCOMPARE(shownErrors, 1);
        QCOMPARE(o.select(QStringLiteral("teachers")).size(), size_t(1));

        // The second insert fails: the first is stored as typed, the blank name skipped, the failed
        // row stays for another try, and the message and the row say why.
        dialog->setRowSubject(2, subject);
        p.proxy.failFrom(QStringLiteral("POST /rest/v1/rpc/insert_teacher"), 2);
        runTask(dialog->_importTeachers());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->rows().size(), 1);
        QCOMPARE(dialog->rows().at(0).name, QStringLiteral("سارة"));
        const QString why = dialog->rows().at(0).failure;
        QVERIFY2(why.contains(QStringLiteral("PGRST000")), qPrintable(why));
        QCOMPARE(MessageBar::of(dialog)->current().text,
                 QStringLiteral("تم استيراد 1 معلم، وتعذّر استيراد 1: ") + textdir::isolated(why));
        QTRY_COMPARE(dialog->findChildren<QLabel*>(QStringLiteral("importFailure")).size(), 1);
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("importFailure"))->text().contains(textdir::isolated(why)));
        const Json stored = o.select(QStringLiteral("teachers"), QStringLiteral("order=display_order"));
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(QString::fromStdString(stored.at(1)["name"].get<std::string>()), QStringLiteral("أحمد "));
        QCOMPARE(json::intOf(stored.at(1)["target_periods_per_week"]).value_or(-1), 24);
        QCOMPARE(json::intOf(stored.at(1)["display_order"]).value_or(-1), 1);
        QCOMPARE(shownOrder(p.teachers), (QStringList{"قائم", "أحمد "}));
        dialog->reject();

        // Every row stored: the dialog closes with the count on the screen.
        TestServices kit(o.client());
        runTask(kit.subjects.fetchSubjects(o.schoolId()));
        runTask(kit.teachers.fetchTeachers(o.schoolId()));
        QWidget window;
        kit.services.clipboard = &clipboard;
        auto* screen = new TeachersScreen(o.schoolId(), teacherInputs(kit.services), &window);
        window.show();
        auto* second = static_cast<ImportTeachersDialog*>(screen->_showImportDialog());
        clipboard.held = QStringLiteral("منى\nهند");
        second->_pasteFromClipboard();
        second->setRowSubject(0, subject);
        second->setRowSubject(1, subject);
        QPointer<ImportTeachersDialog> watch(second);
        runTask(second->_importTeachers());
        QTRY_VERIFY(!watch);
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم استيراد 2 معلم بنجاح"));
        QCOMPARE(o.select(QStringLiteral("teachers")).size(), size_t(4));
    }
};

}  // namespace test_teachers_screen

TAVRO_TEST_MAIN(test_teachers_screen::TestTeachersScreen)
#include "test_teachers_screen.moc"
