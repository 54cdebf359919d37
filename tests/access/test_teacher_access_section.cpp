// The teachers' section of the access screen against tavro-backend: the table and its fallbacks, the
// bulk number and PIN runs through their dialogs, one PIN reset and copy, a number edited by hand, the
// spreadsheet (cancelled and saved) and the login cards handed to the printer.
#include "scripted_file_dialogs.h"
#include "test_platform.h"
#include "ui/widgets/text_direction.h"
#include "../support/backend_test_session.h"
#include "access_dialog_answers.h"
#include "data/services/repositories.h"
#include "dialog_answers.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "data/services/repositories.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "platform/print_dialogs.h"
#include "ui/access/teacher_access_dialogs.h"
#include "ui/access/school_app_access_screen.h"
#include "ui/access/teacher_access_section.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/theme/theme.h"
#include "xlsx_reader.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUuid>
#include "test_main.h"

namespace {

class CountingPrintDialogs : public PrintDialogs {
public:
    int printed = 0;
    QString jobName;
    QCoro::Task<bool> printPainted(QWidget*, QString job, QPageLayout, PagePainter) override {
        ++printed;
        jobName = job;
        co_return true;
    }
};

// Login numbers are unique across every school of the backend: each test takes fresh ones.
QString freshNumber() {
    QString number = QStringLiteral("9665");
    for (int i = 0; i < 8; ++i)
        number += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    return number;
}

struct Harness {
    // Over the owner's client, or the one given (through a FailingProxy).
    explicit Harness(const OwnerSession& o, BackendClient* client = nullptr)
        : repositories(client ? *client : o.client()), teachers(repositories.teachers, repositories.school, repositories.lessons),
          subjects(repositories.resources) {
        window.resize(1100, 800);
        section = new TeacherAccessSection(o.schoolId(), teachers, subjects, repositories.school, clipboard, files, printer,
                                           &window);
        window.show();
        section->startLoading();
        // The test checks the rows afterwards.
        for (int i = 0; i < 1500 && (teachers.isLoading() || subjects.isLoading()); ++i)
            QTest::qWait(10);
    }
    // What a cell says (the names stand isolated on screen).
    QString cell(int row, int column) const { return textdir::plain(section->model()->index(row, column).data().toString()); }
    QString message() const { return MessageBar::of(section)->current().text; }
    // Runs one handler to its end.
    void run(QCoro::Task<> task) { runTask(std::move(task)); }

    Repositories repositories;
    TeachersProvider teachers;
    SubjectsProvider subjects;
    // The section's clipboard, file chooser (cancels unless a test names a path) and print dialog.
    TestClipboard clipboard;
    ScriptedFileDialogs files;
    CountingPrintDialogs printer;
    QWidget window;
    TeacherAccessSection* section = nullptr;
};

}  // namespace

class TestTeacherAccessSection : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // The whole access screen by Tab: the admin card's buttons, made when its list arrives, come before
    // the teachers' tool bar below them.
    void screenTabFollowsThePage() {
        const OwnerSession o(m_backend);
        o.teacher(QStringLiteral("أحمد"));
        for (int i = 0; i < 500 && !o.client().auth().initialized(); ++i)
            QTest::qWait(10);
        const Repositories repositories(o.client());
        const QString login = QStringLiteral("tab%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        runTask(repositories.schoolAppAdmins.create(o.schoolId(), QStringLiteral("هدى"), login, QStringLiteral("secret12"),
                                                    QStringLiteral("manager")));
        TeachersProvider teachers(repositories.teachers, repositories.school, repositories.lessons);
        SubjectsProvider subjects(repositories.resources);
        TestClipboard clipboard;
        ScriptedFileDialogs files;
        CountingPrintDialogs printer;
        SchoolAppAccessScreen::Inputs inputs{&repositories.school, &repositories.schoolAppAdmins, &teachers, &subjects,
                                             QStringLiteral("school.test"), &clipboard, &files, &printer};
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new SchoolAppAccessScreen(o.schoolId(), inputs, &window);
        screen->resize(1280, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->findChildren<QWidget*>(QStringLiteral("adminCard")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!teachers.isLoading() && !subjects.isLoading(), 10000);

        QWidget* first = screen->refreshButton();
        first->setFocus(Qt::TabFocusReason);
        QList<QWidget*> walked;
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
            walked << QApplication::focusWidget();
        }
        qsizetype lastAdmin = -1, firstTeacher = walked.size();
        for (qsizetype i = 0; i < walked.size(); ++i) {
            if (screen->adminSection()->isAncestorOf(walked.at(i)))
                lastAdmin = i;
            if (screen->teacherSection()->isAncestorOf(walked.at(i)))
                firstTeacher = std::min(firstTeacher, i);
        }
        QVERIFY(lastAdmin >= 1);  // "إضافة حساب" and the card's buttons
        QVERIFY(firstTeacher < walked.size());
        QVERIFY2(lastAdmin < firstTeacher,
                 qPrintable(QStringLiteral("%1 after %2").arg(walked.at(lastAdmin)->objectName(), walked.at(firstTeacher)->objectName())));
    }

    // The teachers' table by keyboard alone: Tab from the last tool button reaches it, its current cell
    // shows, the arrows move it (the next column to the left, right to left), Enter on a number opens the number's
    // dialog and Space on "إعادة تعيين" asks about the reset, a saved number leaves the keyboard on its
    // cell, and Tab leaves the table.
    void tableByKeyboard() {
        const OwnerSession o(m_backend);
        const QString ahmad = o.teacher(QStringLiteral("أحمد"), Json{{"display_order", 0}});
        o.teacher(QStringLiteral("بدر"), Json{{"display_order", 1}});
        Harness h(o);
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        QTableView* table = h.section->table();
        QCOMPARE(h.section->model()->rowCount(), 2);
        QWidget* print = h.section->findChild<QWidget*>(QStringLiteral("printCardsButton"));
        print->setFocus(Qt::TabFocusReason);
        const QImage unfocused = table->grab().toImage();
        QTest::keyClick(print, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex(), h.section->model()->index(0, 0));
        QVERIFY2(table->grab().toImage() != unfocused, "the current cell does not show");
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTest::keyClick(table, Qt::Key_Up);
        const Qt::Key onward = table->isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
        for (int i = 0; i < 4 && table->currentIndex().column() != TeacherAccessModel::PhoneColumn; ++i)
            QTest::keyClick(table, onward);
        QCOMPARE(table->currentIndex(), h.section->model()->index(0, TeacherAccessModel::PhoneColumn));

        bool phoneAsked = false;
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("إلغاء"), [&](AccessDialog*) { phoneAsked = true; });
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_VERIFY(phoneAsked);
        // Back in the window (which the platform here does not activate again by itself).
        h.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), table);

        QTest::keyClick(table, onward);
        QCOMPARE(table->currentIndex().column(), int(TeacherAccessModel::PasswordColumn));
        QString question;
        answerNextDialog(QString(), &question);
        QTest::keyClick(table, Qt::Key_Space);
        QTRY_COMPARE(question, QStringLiteral("إعادة تعيين رمز الدخول؟"));
        h.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), table);
        QVERIFY(o.select("teachers", "id=eq." + ahmad).at(0).value("login_pin", Json()).is_null());

        // A number saved: the list is read anew, and the keyboard is still on that cell.
        QTest::keyClick(table, table->isRightToLeft() ? Qt::Key_Right : Qt::Key_Left);
        const QModelIndex phone = h.section->model()->index(0, TeacherAccessModel::PhoneColumn);
        QCOMPARE(table->currentIndex(), phone);
        const QString number = freshNumber();
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("حفظ"),
                     [&](AccessDialog* d) { d->findChild<QLineEdit*>("teacherPhoneField")->setText(number); });
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), QStringLiteral("تم حفظ الرقم"), 10000);
        QCOMPARE(h.cell(0, TeacherAccessModel::PhoneColumn), number);
        h.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex(), h.section->model()->index(0, TeacherAccessModel::PhoneColumn));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex(), h.section->model()->index(1, TeacherAccessModel::PhoneColumn));

        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table);
        QVERIFY(!table->isAncestorOf(QApplication::focusWidget()));
    }

    void numberFieldHoldsFifteenDigits_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("said");
        const QString separated = QStringLiteral("+346 711-103 332");  // 16 characters, 12 digits
        const QString tooLong = QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول 15 رقماً على الأكثر");
        const QString notDigits = QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول أرقام فقط، ويُسمح بعلامة + والمسافات والشرطات");
        QTest::addRow("12 digits among separators, 16 characters") << separated << separated << QString();
        QTest::addRow("15 digits") << QStringLiteral("966501234567890") << QStringLiteral("966501234567890") << QString();
        QTest::addRow("15 digits and separators") << QStringLiteral("+966 501-234-567 890") << QStringLiteral("+966 501-234-567 890")
                                                  << QString();
        QTest::addRow("16 digits") << QStringLiteral("9665012345678901") << QString() << tooLong;
        QTest::addRow("20 digits") << QStringLiteral("96650123456789012345") << QString() << tooLong;
        QTest::addRow("a letter") << QStringLiteral("96650123a") << QString() << notDigits;
        QTest::addRow("Arabic-Indic digits") << QStringLiteral("+٩٦٦ ٥٠١-٢٣٤٥٦٧") << QStringLiteral("+966 501-234567") << QString();
        QTest::addRow("Persian digits") << QStringLiteral("۹۶۶۵۰۱۲۳۴۵۶۷") << QStringLiteral("966501234567") << QString();
        QTest::addRow("16 Arabic-Indic digits") << QStringLiteral("٩٦٦٥٠١٢٣٤٥٦٧٨٩٠١") << QString() << tooLong;
    }
    // The number field counts digits only: a paste it can hold is held whole, one it cannot is refused
    // whole, never cut to fit, and the dialog says why; typed, a sixteenth digit is refused and said, and
    // the next keystroke the field takes clears the word.
    void numberFieldHoldsFifteenDigits() {
        QFETCH(QString, pasted);
        QFETCH(QString, held);
        QFETCH(QString, said);
        QWidget host;
        TeacherPhoneDialog dialog(&host, QStringLiteral("أحمد"), QString());
        QLineEdit* field = dialog.field();
        field->insert(pasted);
        QCOMPARE(field->text(), held);
        QCOMPARE(dialog.problem(), said);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("96650123456789012"));
        QCOMPARE(field->text(), QStringLiteral("966501234567890"));
        QCOMPARE(dialog.problem(), QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول 15 رقماً على الأكثر"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(dialog.problem(), QString());
    }

    // A reason said under the field shows whole: the dialog grows by it, and the note above the field keeps
    // its lines and its place, at both window sizes.
    void numberDialogShowsItsReasonWhole() {
        theme::apply(*qApp);  // the application's font and style: the lines' heights are theirs
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            QWidget host;
            host.resize(size);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            auto* dialog = new TeacherPhoneDialog(&host, QStringLiteral("عبد الرحمن بن عبد العزيز"), QString());
            dialog->open();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QLineEdit* field = dialog->field();
            QLabel* note = nullptr;
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (textdir::plain(l->text()).startsWith(QStringLiteral("مع مفتاح الدولة")))
                    note = l;
            QVERIFY(note);
            const auto wholeLabels = [dialog] {
                for (QLabel* l : dialog->findChildren<QLabel*>())
                    if (l->isVisible() && l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                        return textdir::plain(l->text()) + QStringLiteral(": %1 of %2").arg(l->height()).arg(l->heightForWidth(l->width()));
                return QString();
            };
            QCOMPARE(wholeLabels(), QString());
            const QRect noteBefore(note->mapTo(dialog, QPoint()), note->size());
            const QRect fieldBefore(field->mapTo(dialog, QPoint()), field->size());
            const int heightBefore = dialog->height();

            QTest::keyClicks(field, QStringLiteral("96650a"));
            QCOMPARE(dialog->problem(), QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول أرقام فقط، ويُسمح بعلامة + والمسافات والشرطات"));
            QTRY_VERIFY(dialog->height() > heightBefore);
            QCoreApplication::processEvents();
            QCOMPARE(wholeLabels(), QString());
            QCOMPARE(QRect(note->mapTo(dialog, QPoint()), note->size()), noteBefore);
            QCOMPARE(QRect(field->mapTo(dialog, QPoint()), field->size()), fieldBefore);
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                dialog->grab().save(QStringLiteral("%1/login-number-reason-%2.png").arg(folder).arg(size.width()));

            // The reason gone, the dialog is as it opened.
            QTest::keyClick(field, Qt::Key_Backspace);
            QCOMPARE(dialog->problem(), QString());
            QTRY_COMPARE(dialog->height(), heightBefore);
            QCOMPARE(QRect(field->mapTo(dialog, QPoint()), field->size()), fieldBefore);
            delete dialog;
        }
    }

    // 20 digits pasted into an empty number are refused whole, the reason said; Enter then closes the dialog
    // with nothing written and nothing said to be saved.
    void refusedPasteThenEnterSavesNothing() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const QString ahmad = o.teacher(QStringLiteral("أحمد"));
        Harness h(o);
        const QString said = h.message();
        const Json before = o.select("teachers", "id=eq." + ahmad).at(0);
        QCoro::Task<> editing = h.section->_editTeacherPhone(ahmad);
        QPointer<TeacherPhoneDialog> dialog;
        QTRY_VERIFY((dialog = openDialog<TeacherPhoneDialog>()));
        QLineEdit* field = dialog->field();
        field->setFocus(Qt::OtherFocusReason);
        QGuiApplication::clipboard()->setText(QStringLiteral("96650123456789012345"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QString());
        QCOMPARE(dialog->problem(), QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول 15 رقماً على الأكثر"));
        QTest::keyClick(field, Qt::Key_Return);
        h.run(std::move(editing));
        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(h.message(), said);
        QCOMPARE(o.select("teachers", "id=eq." + ahmad).at(0), before);
    }

    // The PIN reset's question keeps the teacher's PIN on Enter and on Escape, pressed as keys.
    void pinResetKeepsOnEnter() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const QString ahmad = o.teacher(QStringLiteral("أحمد"), Json{{"phone", freshNumber().toStdString()}, {"login_pin", "001122"}});
        Harness h(o);
        const Json before = o.select("teachers", "id=eq." + ahmad).at(0);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            pressOnNextDialog(key, &title);
            QCoro::Task<> resetting = h.section->_resetOneTeacherPin(ahmad);
            QTRY_COMPARE(title, QStringLiteral("إعادة تعيين رمز الدخول؟"));
            QTest::qWait(300);
            // A new PIN would be shown in its own dialog: closed here, so that the run ends either way.
            const bool shown = openDialog<AccessDialog>() != nullptr;
            if (shown)
                openDialog<AccessDialog>()->reject();
            h.run(std::move(resetting));
            QVERIFY(!shown);
            QCOMPARE(o.select("teachers", "id=eq." + ahmad).at(0), before);
        }
    }

    // The bulk questions open with "إلغاء" as their default: Enter replaces nobody's number (the orange
    // "استبدال الجميع" would overwrite every teacher's) and nobody's PIN ("متابعة والتوليد" replaces every
    // PIN in use).
    void bulkQuestionsDefaultToCancel_data() {
        QTest::addColumn<QString>("name");
        QTest::addRow("numbers") << QStringLiteral("bulkPhonesDialog");
        QTest::addRow("PINs") << QStringLiteral("bulkPinsDialog");
    }
    void bulkQuestionsDefaultToCancel() {
        QFETCH(QString, name);
        installDialogKeys(qApp);
        QWidget host;
        host.resize(600, 400);
        host.show();
        QCoro::Task<bool> asking = [](QWidget* parent, QString name) -> QCoro::Task<bool> {
            if (name == QLatin1String("bulkPhonesDialog")) {
                const std::optional<BulkPhoneChoice> choice = co_await chooseBulkPhones(parent);
                co_return choice.has_value();
            }
            const bool go = co_await confirmBulkPins(parent, 3, 0);
            co_return go;
        }(&host, name);
        AccessDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<AccessDialog*>(name)) && dialog->isVisible());
        QPushButton* chosen = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isDefault())
                chosen = b;
        QVERIFY(chosen);
        QCOMPARE(chosen->text(), QStringLiteral("إلغاء"));
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(asking.isReady());
        QVERIFY(!QCoro::waitFor(std::move(asking)));
    }

    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    // A write refused in the middle of the PIN run stops it, and the message says how many teachers got
    // theirs, whose write failed (the name isolated) and why.
    void bulkPinsStoppedByARefusal() {
        const OwnerSession o(m_backend);
        o.teacher(QStringLiteral("أحمد"), Json{{"display_order", 0}, {"phone", freshNumber().toStdString()}});
        o.teacher(QStringLiteral("J. Smith"), Json{{"display_order", 1}, {"phone", freshNumber().toStdString()}});
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Harness h(o, session.client.get());
        proxy.failFrom(QStringLiteral("PATCH /rest/v1/teachers"), 2);
        answerDialog(QStringLiteral("bulkPinsDialog"), QStringLiteral("متابعة والتوليد"));
        h.run(h.section->_showBulkGeneratePinsDialog());
        const QString message = h.message();
        QVERIFY2(message.startsWith(QStringLiteral("فشل التوليد: تم الحفظ لـ ")), qPrintable(message));
        QVERIFY2(message.contains(textdir::isolated(QStringLiteral("J. Smith"))), qPrintable(message));
        QVERIFY2(textdir::plain(message).contains(QStringLiteral("PGRST000")), qPrintable(message));
        QVERIFY2(textdir::plain(message).contains(QStringLiteral("تم الحفظ لـ 1 معلم")), qPrintable(message));
    }

    void bulkRunsResetAndEdit() {
        const OwnerSession o(m_backend);
        const QString maths = o.subject(QStringLiteral("رياضيات"));
        const QString ahmad = o.teacher(QStringLiteral("أحمد"), Json{{"display_order", 0}, {"subjects_id", maths.toStdString()}});
        const QString gone = o.subject(QStringLiteral("فيزياء"));
        o.teacher(QStringLiteral("بدر"), Json{{"display_order", 1}, {"subjects_id", gone.toStdString()}});
        o.remove(QStringLiteral("subjects"), gone);
        o.teacher(QStringLiteral("جمال"), Json{{"display_order", 2}, {"phone", "12345"}});
        Harness h(o);
        QAbstractItemModelTester tester(h.section->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(h.section->model()->rowCount(), 3);
        QCOMPARE(h.cell(0, TeacherAccessModel::SpecialisationColumn), QStringLiteral("رياضيات"));
        QCOMPARE(h.cell(1, TeacherAccessModel::SpecialisationColumn), QStringLiteral("—"));
        QCOMPARE(h.cell(0, TeacherAccessModel::PhoneColumn), QStringLiteral("اضغط للتسجيل"));
        QCOMPARE(h.cell(2, TeacherAccessModel::PhoneColumn), QStringLiteral("12345"));

        // Nobody has a valid number yet: the PIN run cannot be continued.
        bool continueEnabled = true;
        answerDialog(QStringLiteral("bulkPinsDialog"), QStringLiteral("إلغاء"), [&](AccessDialog* d) {
            continueEnabled = d->button(QStringLiteral("متابعة والتوليد"))->isEnabled();
        });
        h.run(h.section->_showBulkGeneratePinsDialog());
        QVERIFY(!continueEnabled);

        // Numbers for the three (the short one is not valid), then again: nobody is missing one.
        answerDialog(QStringLiteral("bulkPhonesDialog"), QStringLiteral("للفارغين فقط"));
        h.run(h.section->_showBulkPhonesDialog());
        QCOMPARE(h.message(), QStringLiteral("تم تعيين 3 رقماً. تخطّي 0 (لديهم رقم مسبقاً)."));
        for (int r = 0; r < 3; ++r)
            QVERIFY2(QRegularExpression(QStringLiteral("^[1-9]\\d{11}$")).match(h.cell(r, TeacherAccessModel::PhoneColumn)).hasMatch(),
                     qPrintable(h.cell(r, TeacherAccessModel::PhoneColumn)));
        answerDialog(QStringLiteral("bulkPhonesDialog"), QStringLiteral("للفارغين فقط"));
        h.run(h.section->_showBulkPhonesDialog());
        QCOMPARE(h.message(), QStringLiteral("تم تعيين 0 رقماً. تخطّي 3 (لديهم رقم مسبقاً)."));

        QString updated;
        answerDialog(QStringLiteral("bulkPinsDialog"), QStringLiteral("متابعة والتوليد"));
        answerDialog(QStringLiteral("bulkPinsResult"), QStringLiteral("حسناً"), [&](AccessDialog* d) {
            updated = d->findChild<QLabel*>("bulkPinsUpdated")->text();
            QVERIFY(!d->findChild<QLabel*>("bulkPinsSkippedNames"));
        });
        h.run(h.section->_showBulkGeneratePinsDialog());
        QCOMPARE(updated, QStringLiteral("تم تحديث رموز الدخول لـ 3 معلم."));

        // One reset: the new PIN is shown once, copied, and stored.
        TestClipboard& clipboard = h.clipboard;
        QString question;
        QString shown;
        answerNextDialog(QStringLiteral("توليد وحفظ"), &question);
        answerDialog(QStringLiteral("generatedPinDialog"), QStringLiteral("نسخ الرمز"),
                     [&](AccessDialog* d) { shown = d->findChild<QLabel*>("generatedPin")->text(); });
        h.run(h.section->_resetOneTeacherPin(ahmad));
        QCOMPARE(question, QStringLiteral("إعادة تعيين رمز الدخول؟"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}$")).match(shown).hasMatch(), qPrintable(shown));
        QCOMPARE(clipboard.held, shown);
        QCOMPARE(h.message(), QStringLiteral("تم النسخ"));
        const Json stored = o.select("teachers", "id=eq." + ahmad).at(0);
        QCOMPARE(QString::fromStdString(stored.at("login_pin").get<std::string>()), shown);

        // A number typed with a plus sign and dashes is stored as digits; the table follows.
        QString number = freshNumber();
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("حفظ"), [&](AccessDialog* d) {
            auto* field = d->findChild<QLineEdit*>("teacherPhoneField");
            field->setText(QStringLiteral("+") + number.left(3) + QStringLiteral("-") + number.mid(3));
        });
        h.run(h.section->_editTeacherPhone(ahmad));
        QCOMPARE(h.message(), QStringLiteral("تم حفظ الرقم"));
        QCOMPARE(h.cell(0, TeacherAccessModel::PhoneColumn), number);

        // Typed on an Arabic keyboard: its digits are the number's, stored as Latin digits.
        const QString arabicTyped = freshNumber();
        QString arabicKeys;
        for (const QChar c : arabicTyped)
            arabicKeys += QChar(char16_t(0x0660 + (c.unicode() - u'0')));
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("حفظ"), [&](AccessDialog* d) {
            auto* field = d->findChild<QLineEdit*>("teacherPhoneField");
            field->selectAll();
            // As the keyboard sends them: each key's code is its character's.
            for (const QChar c : arabicKeys)
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key(c.unicode()), QString(c), Qt::NoModifier);
            QCOMPARE(field->text(), arabicTyped);
            QCOMPARE(qobject_cast<TeacherPhoneDialog*>(d)->problem(), QString());
        });
        h.run(h.section->_editTeacherPhone(ahmad));
        QCOMPARE(h.message(), QStringLiteral("تم حفظ الرقم"));
        QCOMPARE(QString::fromStdString(o.select("teachers", "id=eq." + ahmad).at(0).at("phone").get<std::string>()), arabicTyped);
        number = arabicTyped;

        // Another teacher's number typed with its separators, 16 characters: checked whole, and refused as
        // that teacher's; nothing is stored.
        const QString badr = h.cell(1, TeacherAccessModel::PhoneColumn);
        const QString typed = QStringLiteral("+") + badr.left(3) + QStringLiteral(" ") + badr.mid(3, 3) +
                              QStringLiteral("-") + badr.mid(6, 3) + QStringLiteral(" ") + badr.mid(9);
        QCOMPARE(typed.size(), 16);
        // The dialog stays open with what was typed and says why; cancelled, nothing changes.
        QPointer<TeacherPhoneDialog> dialog;
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("حفظ"), [&](AccessDialog* d) {
            dialog = qobject_cast<TeacherPhoneDialog*>(d);
            auto* field = d->findChild<QLineEdit*>("teacherPhoneField");
            field->clear();
            field->insert(typed);
        });
        QCoro::Task<> editing = h.section->_editTeacherPhone(ahmad);
        QTRY_VERIFY(dialog && !dialog->problem().isEmpty());
        QCOMPARE(dialog->problem(), QStringLiteral("رقم الجوال مسجّل للمعلم «بدر»"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->text(), typed);
        dialog->button(QStringLiteral("إلغاء"))->click();
        h.run(std::move(editing));
        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(h.cell(0, TeacherAccessModel::PhoneColumn), number);
        QCOMPARE(QString::fromStdString(o.select("teachers", "id=eq." + ahmad).at(0).at("phone").get<std::string>()), number);
    }

    // Another machine stored a number for the teacher after the list loaded: the save asks, naming the
    // number loaded, the one stored now and the one typed; Enter keeps what is stored and leaves the dialog
    // open with what was typed, "حفظ فوقه" writes it.
    void anotherMachinesNumberIsAskedAbout() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const QString loaded = freshNumber();
        const QString ahmad = o.teacher(QStringLiteral("أحمد"), Json{{"phone", loaded.toStdString()}});
        Harness h(o);
        const QString elsewhere = freshNumber();
        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + ahmad, Json{{"phone", elsewhere.toStdString()}});
        const QString typed = freshNumber();
        QPointer<TeacherPhoneDialog> dialog;
        answerDialog(QStringLiteral("teacherPhoneDialog"), QStringLiteral("حفظ"), [&](AccessDialog* d) {
            dialog = qobject_cast<TeacherPhoneDialog*>(d);
            auto* field = d->findChild<QLineEdit*>("teacherPhoneField");
            field->clear();
            field->insert(typed);
        });
        QString title;
        QString question;
        pressOnNextDialog(Qt::Key_Return, &title, &question);
        QCoro::Task<> editing = h.section->_editTeacherPhone(ahmad);
        QTRY_VERIFY(dialog && !dialog->problem().isEmpty());
        QCOMPARE(title, QStringLiteral("تعديل من جهاز آخر"));
        QVERIFY2(textdir::plain(question).contains(QStringLiteral("رقم الدخول: كان %1 وأصبح %2، وتعديلك %3").arg(loaded, elsewhere, typed)),
                 qPrintable(question));
        const auto stored = [&] {
            return QString::fromStdString(o.select("teachers", "id=eq." + ahmad).at(0).at("phone").get<std::string>());
        };
        QCOMPARE(stored(), elsewhere);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->text(), typed);

        answerNextDialog(QStringLiteral("حفظ فوقه"));
        dialog->button(QStringLiteral("حفظ"))->click();
        h.run(std::move(editing));
        QCOMPARE(h.message(), QStringLiteral("تم حفظ الرقم"));
        QCOMPARE(stored(), typed);
    }

    // The spreadsheet and the cards are built from the teachers as stored when they are made: a PIN
    // another machine issued after the list loaded is the one exported and printed.
    void spreadsheetAndCards() {
        const OwnerSession o(m_backend);
        const QString ahmad = o.teacher(QStringLiteral("أحمد"), Json{{"display_order", 0}, {"phone", freshNumber().toStdString()},
                                                                    {"login_pin", "001122"}});
        o.teacher(QStringLiteral("بدر"), Json{{"display_order", 1}});
        Harness h(o);
        QCOMPARE(h.section->model()->rowCount(), 2);
        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + ahmad, Json{{"login_pin", "334455"}});

        ScriptedFileDialogs& files = h.files;
        h.run(h.section->_exportTeachersExcel());
        QCOMPARE(h.message(), QStringLiteral("تعذر التصدير: ") + textdir::isolated(QStringLiteral("فشل حفظ الملف: تم إلغاء العملية")));
        QCOMPARE(files.askedName, QStringLiteral("معلمو_المدرسة.xlsx"));
        QVERIFY(!h.section->isExporting());

        QTemporaryDir dir;
        files.savePath = dir.filePath(QStringLiteral("out.xlsx"));
        h.run(h.section->_exportTeachersExcel());
        QCOMPARE(h.message(), QStringLiteral("تم تصدير الملف"));
        QFile file(files.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const XlsxSheet sheet = readXlsx(file.readAll()).sheets.first();
        QCOMPARE(sheet.text("A2"), QStringLiteral("أحمد"));
        QCOMPARE(sheet.text("D2"), QStringLiteral("334455"));
        QCOMPARE(sheet.text("C3"), QStringLiteral("—"));

        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + ahmad, Json{{"login_pin", "778899"}});
        CountingPrintDialogs& printer = h.printer;
        h.run(h.section->_printLoginCards());
        QCOMPARE(printer.printed, 1);
        // The cards are built from the list read for them.
        QCOMPARE(h.teachers.teachers().at(0).loginPin, std::optional<QString>(QStringLiteral("778899")));
        QCOMPARE(printer.jobName, QStringLiteral("بطاقات_دخول_المعلمين.pdf"));
        QVERIFY(!h.section->isPrinting());
        QVERIFY(h.section->findChild<QPushButton*>("printCardsButton")->isEnabled());
    }
};

TAVRO_TEST_MAIN(TestTeacherAccessSection)
#include "test_teacher_access_section.moc"
