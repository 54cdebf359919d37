// The subjects, classes and classrooms screens and their dialogs driven against tavro-backend: the
// catalogue choice, the picture upload that outlives "إلغاء", the edit's colour and trimming, the
// deletions and their messages, names kept or trimmed, the maximum of a room, a drop writing every
// position, and a write that changes no row reported as a failure.
#include "ui/widgets/text_direction.h"
#include "card_drop.h"
#include "scripted_file_dialogs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/subjects_provider.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "ui/resources/classes_screen.h"
#include "ui/resources/classrooms_screen.h"
#include "ui/resources/subjects_screen.h"
#include "ui/resources/add_class_dialog.h"
#include "ui/resources/add_classroom_dialog.h"
#include "ui/resources/add_subject_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/theme/theme.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/resources/name_dialog.h"
#include "ui/widgets/network_image.h"
#include "ui/resources/subject_edit_dialog.h"
#include "utils/arabic_count.h"

#include <QAbstractItemModelTester>
#include <algorithm>
#include <QComboBox>
#include <QFocusFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "test_main.h"

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

QString text(const Json& row, const char* key) {
    return row.at(key).is_null() ? QString() : QString::fromStdString(row.at(key).get<std::string>());
}

const Message& messageOf(QWidget* w) {
    return MessageBar::of(w)->current();
}

// The first visible top-level widget of type T.
template <class T>
T* shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

QStringList namesByOrder(const OwnerSession& o, const QString& table) {
    QStringList names;
    for (const Json& r : o.select(table, "select=name,display_order&order=display_order"))
        names << text(r, "name") + QLatin1Char(':') + QString::number(r.at("display_order").get<int>());
    return names;
}

}  // namespace

class TestResourceScreens : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    NetworkImageCache m_images;  // the pictures of the cards and dialogs

private slots:
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                delete w;
    }

    // A write by id that reaches no row (another school's, or one already gone) fails, where the backend
    // itself answers success; the screen says so and the list keeps the old name.
    void writeThatChangesNoRowFails() {
        const OwnerSession o(m_backend);
        const OwnerSession other(m_backend);
        const QString foreign = OwnerSession::idOf(other.insertOne("classes", Json{{"name", "ب"}}));
        const Repositories repos(o.client());
        const ResourcesRepository& db = repos.resources;
        QVERIFY(!failureOf(db.updateClassName(foreign, QStringLiteral("مسروق"))).isEmpty());
        QVERIFY(!failureOf(db.deleteClass(foreign)).isEmpty());
        QCOMPARE(text(other.select("classes").at(0), "name"), QStringLiteral("ب"));

        const QString mine = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "أ"}}));
        ClassesProvider classes(repos.resources);
        QWidget window;
        auto* screen = new ClassesScreen(o.schoolId(), repos.school, classes, &window);
        QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);
        // The row goes behind the screen's back; the rename then changes nothing.
        runTask(db.deleteClass(mine));
        auto rename = screen->_renameClass(classes.classes().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<NameDialog>(), 5000);
        shown<NameDialog>()->field()->setText(QStringLiteral("  أ جديد "));
        shown<NameDialog>()->accept();
        runTask(std::move(rename));
        QVERIFY(messageOf(screen).text.startsWith(QStringLiteral("فشل الحفظ: ")));
        QCOMPARE(messageOf(screen).tone, MessageTone::Failure);
        QCOMPARE(classes.classes().at(0).name, QStringLiteral("أ"));
    }

    // A catalogue subject taken twice: two school subjects with their own ids sharing the picture's
    // address. Manual entry afterwards clears the name, unlocks it and brings orange back.
    void catalogueSubjectTakenTwice() {
        const OwnerSession o(m_backend);
        const QString opToken = m_backend.makeOperator(m_backend.createUser());
        const QString name = QStringLiteral("فيزياء ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QString picture = m_backend.url() + QStringLiteral("/storage/v1/object/public/school-assets/subjects/x/physics.png");
        const TestResponse added = m_backend.request(
            "POST", "/rest/v1/subjects_fixed",
            Json{{"name", s(name)}, {"default_color", "#3F51B5"}, {"image_url", s(picture)}, {"display_order", 0}},
            opToken, {{"Prefer", "return=representation"}});
        QCOMPARE(added.status, 201);
        const QString fixedId = OwnerSession::idOf(added.body.at(0));

        const Repositories repos(o.client());
        SubjectsProvider subjects(repos.resources);
        runTask(subjects.fetchSubjects(o.schoolId()));
        QWidget window;
        window.show();
        for (int round = 0; round < 2; ++round) {
            auto* dialog = new AddSubjectDialog(&window, o.schoolId(), repos.resources, subjects, m_images);
            QSignalSpy closed(dialog, &QDialog::accepted);
            dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 10000);
            int index = -1;
            for (int i = 0; i < dialog->fixedSubjects().size(); ++i)
                if (dialog->fixedSubjects().at(i).id == fixedId)
                    index = i;
            QVERIFY(index >= 0);
            dialog->_onFixedSubjectSelected(dialog->fixedSubjects().at(index));
            QCOMPARE(dialog->nameField()->text(), name);
            QVERIFY(dialog->nameField()->isReadOnly());
            QCOMPARE(dialog->imageUrl(), std::optional<QString>(picture));
            QCOMPARE(dialog->catalogueBox()->currentIndex(), index + 1);
            runTask(dialog->_save());
            QCOMPARE(closed.size(), 1);
            delete dialog;
        }
        const Json rows = o.select("subjects", "order=display_order");
        QCOMPARE(rows.size(), 2u);
        QVERIFY(text(rows.at(0), "id") != text(rows.at(1), "id"));
        for (const Json& r : rows) {
            QCOMPARE(text(r, "name"), name);
            QCOMPARE(text(r, "default_color"), QStringLiteral("#3f51b5"));
            QCOMPARE(text(r, "image_url"), picture);
        }
        QCOMPARE(rows.at(1).at("display_order").get<int>(), 1);

        // Manual entry: empty name refused with the orange message; untouched orange stored without a picture.
        AddSubjectDialog dialog(&window, o.schoolId(), repos.resources, subjects, m_images);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isLoading(), 10000);
        dialog._onFixedSubjectSelected(dialog.fixedSubjects().front());
        dialog._onFixedSubjectSelected(std::nullopt);
        QVERIFY(dialog.nameField()->text().isEmpty());
        QVERIFY(!dialog.nameField()->isReadOnly());
        QVERIFY(!dialog.imageUrl());
        QCOMPARE(dialog.color(), QColor(0xFF, 0x98, 0x00));
        dialog.nameField()->setText(QStringLiteral("   "));
        runTask(dialog._save());
        QCOMPARE(messageOf(&dialog).text, QStringLiteral("يرجى إدخال اسم المادة"));
        QCOMPARE(messageOf(&dialog).tone, MessageTone::MissingInput);
        QVERIFY(dialog.isVisible());
        dialog.nameField()->setText(QStringLiteral("  رسم "));
        runTask(dialog._save());
        Json manual;
        for (const Json& r : o.select("subjects"))
            if (text(r, "name") == QStringLiteral("رسم"))
                manual = r;
        QVERIFY(!manual.is_null());
        QCOMPARE(text(manual, "default_color"), QStringLiteral("#ff9800"));
        QVERIFY(manual.at("image_url").is_null());
    }

    // The edit dialog: blanks do nothing, the name is trimmed, an unchanged colour goes back in lower
    // case; a picture is stored at once under the subject's folder and stays after "إلغاء".
    void editSubjectAndPicture() {
        const OwnerSession o(m_backend);
        const QString id = OwnerSession::idOf(o.insertOne("subjects", Json{{"name", "علوم"}, {"default_color", "#FF5733"}}));
        const Repositories repos(o.client());
        SubjectsProvider subjects(repos.resources);
        ScriptedFileDialogs files;
        QWidget window;
        window.resize(1200, 800);
        auto* screen =
            new SubjectsScreen(o.schoolId(), repos.school, repos.resources, subjects, files, m_images, &window);
        screen->resize(1200, 800);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);

        screen->_editSubject(subjects.subjects().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<SubjectEditDialog>(), 5000);
        QPointer<SubjectEditDialog> edit = shown<SubjectEditDialog>();
        QCOMPARE(edit->color(), QColor(0xFF, 0x57, 0x33));
        edit->nameField()->setText(QStringLiteral("   "));
        runTask(edit->_save());
        QVERIFY(edit && edit->isVisible());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Lab.PNG"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(file, "PNG"));
        files.openPath = file;
        runTask(edit->_uploadPicture());
        files.openPath.clear();
        QCOMPARE(messageOf(edit).text, QStringLiteral("تم رفع الصورة وتحديث المعاينة"));
        const QString url = text(o.select("subjects").at(0), "image_url");
        QVERIFY2(QRegularExpression(QStringLiteral("/school-assets/subjects/%1/%2/subject_\\d+\\.png$").arg(o.schoolId(), id))
                     .match(url)
                     .hasMatch(),
                 qPrintable(url));
        QCOMPARE(edit->imageUrl(), std::optional<QString>(url));
        QCOMPARE(m_backend.request("GET", QUrl(url).path()).status, 200);
        edit->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!edit);
        QCOMPARE(subjects.subjects().at(0).imageUrl, std::optional<QString>(url));
        QCOMPARE(text(o.select("subjects").at(0), "name"), QStringLiteral("علوم"));

        screen->_editSubject(subjects.subjects().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<SubjectEditDialog>(), 5000);
        edit = shown<SubjectEditDialog>();
        QCOMPARE(edit->preview()->url(), url);
        edit->nameField()->setText(QStringLiteral("  علوم عامة "));
        runTask(edit->_save());
        QTRY_VERIFY(!edit);
        const Json row = o.select("subjects").at(0);
        QCOMPARE(text(row, "name"), QStringLiteral("علوم عامة"));
        QCOMPARE(text(row, "default_color"), QStringLiteral("#FF5733"));  // not changed here: not written
        QCOMPARE(screen->model()->record(0).name, QStringLiteral("علوم عامة"));
    }

    // A subject deleted from its card: its lessons and their slots go, teachers lose it as main subject,
    // and the screen says "تم الحذف". A dismissed question deletes nothing.
    void deleteSubjectFromScreen() {
        const OwnerSession o(m_backend);
        const QString gone = o.subject("كيمياء");
        const QString teacher = o.teacher("سعيد", Json{{"subjects_id", s(gone)}});
        o.addSlots(o.lesson(gone), 1, 2);
        const Repositories repos(o.client());
        SubjectsProvider subjects(repos.resources);
        ScriptedFileDialogs files;
        QWidget window;
        auto* screen =
            new SubjectsScreen(o.schoolId(), repos.school, repos.resources, subjects, files, m_images, &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);

        answerNextDialog(QString());
        runTask(screen->_deleteSubject(gone));
        QCOMPARE(o.select("subjects").size(), 1u);

        QString title;
        answerNextDialog(QStringLiteral("حذف"), &title);
        runTask(screen->_deleteSubject(gone));
        QCOMPARE(title, QStringLiteral("حذف المادة"));
        QCOMPARE(messageOf(screen).text, QStringLiteral("تم الحذف"));
        QCOMPARE(messageOf(screen).tone, MessageTone::Success);
        QCOMPARE(screen->model()->rowCount(), 0);
        QCOMPARE(o.select("lessons").size(), 0u);
        QCOMPARE(o.select("schedule_slots").size(), 0u);
        QVERIFY(o.select("teachers", "id=eq." + teacher).at(0).at("subjects_id").is_null());

        // Gone already: the failure, not a success.
        answerNextDialog(QStringLiteral("حذف"));
        runTask(screen->_deleteSubject(gone));
        QVERIFY(messageOf(screen).text.startsWith(QStringLiteral("فشل الحذف: ")));
    }

    // Classes: a name kept exactly as typed on add, trimmed on rename; a blank rename writes nothing;
    // a drop of the first onto the third stores 0–3; a deleted class stays named by its lessons.
    void classesAddRenameReorderDelete() {
        const OwnerSession o(m_backend);
        for (const char* n : {"A", "B", "C"})
            o.insertOne("classes", Json{{"name", n}, {"display_order", int(n[0] - 'A')}});
        const Repositories repos(o.client());
        ClassesProvider classes(repos.resources);
        QWidget window;
        window.resize(1200, 800);
        auto* screen = new ClassesScreen(o.schoolId(), repos.school, classes, &window);
        screen->resize(1200, 800);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 3, 10000);

        AddClassDialog dialog(screen, o.schoolId(), repos.school, classes);
        runTask(dialog._save());  // empty: nothing
        QCOMPARE(o.select("classes").size(), 3u);
        dialog.nameField()->setText(QStringLiteral(" D "));
        runTask(dialog._save());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTRY_COMPARE(screen->model()->rowCount(), 4);
        QCOMPARE(screen->model()->record(3).name, QStringLiteral(" D "));

        dropCard(screen->view(), 0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(namesByOrder(o, "classes"), (QStringList{"B:0", "C:1", "A:2", " D :3"}), 10000);
        QCOMPARE(screen->model()->record(2).name, QStringLiteral("A"));

        const ClassModel d = classes.classes().at(3);
        const auto renameTo = [&](const QString& typed) {
            auto task = screen->_renameClass(d);
            QTRY_VERIFY_WITH_TIMEOUT(shown<NameDialog>(), 5000);
            shown<NameDialog>()->field()->setText(typed);
            shown<NameDialog>()->accept();
            runTask(std::move(task));
        };
        renameTo(QStringLiteral("   "));
        QCOMPARE(text(o.select("classes", "id=eq." + d.id).at(0), "name"), QStringLiteral(" D "));
        renameTo(QStringLiteral("  D1 "));
        QCOMPARE(text(o.select("classes", "id=eq." + d.id).at(0), "name"), QStringLiteral("D1"));

        const QString lesson = o.lesson(o.subject(), 1, Json{{"class_ids", {s(d.id)}}});
        const QString shared =
            o.lesson(o.subject(QStringLiteral("علوم")), 2, Json{{"class_ids", {s(d.id), s(classes.classes().at(0).id)}}});
        const QList<std::tuple<QString, int, int>> placedRows{{lesson, 1, 0}, {lesson, 1, 1}, {shared, 2, 0}};
        for (const auto& [id, version, day] : placedRows)
            o.insertOne("schedule_slots",
                        Json{{"lesson_id", s(id)}, {"schedule_version", version}, {"day_index", day}, {"period_index", 0}});
        // The question says how many lessons, in every version, name the class, and how many periods are
        // placed of those left without a class (the first lesson's: the other keeps a class).
        const qsizetype placed = o.select("schedule_slots", "lesson_id=eq." + lesson).size();
        QCOMPARE(placed, 2);
        QString asked;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (ConfirmDialog* question = openDialog<ConfirmDialog>()) {
                answer.stop();
                for (const QLabel* l : question->findChildren<QLabel*>())
                    asked += l->text();
                question->button(QStringLiteral("حذف"))->click();
            }
        });
        answer.start();
        runTask(screen->_deleteClass(d.id));
        QVERIFY2(asked.contains(QStringLiteral("يذكر هذا الفصلَ سطران في الخطة الدراسية")), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("ما لا يبقى له فصل منها: سطر واحد، وما وُزّع له في الجدول (") +
                                arabiccount::count(placed, arabiccount::lesson()) + QLatin1Char(')')),
                 qPrintable(asked));
        QCOMPARE(screen->model()->rowCount(), 3);
        QCOMPARE(o.select("lessons", "id=eq." + lesson).at(0).at("class_ids"), Json::array({s(d.id)}));
    }

    // By keyboard: the add dialogs open with the caret in the name; a click on a room type leaves it there,
    // so that what is typed next lands in the name and Enter saves.
    void addDialogsKeepTheCaretInTheName() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const Repositories repos(o.client());
        SubjectsProvider subjects(repos.resources);
        AddSubjectDialog subject(nullptr, o.schoolId(), repos.resources, subjects, m_images);
        subject.show();
        subject.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&subject));
        QCOMPARE(QApplication::focusWidget(), subject.nameField());
        subject.close();

        ClassroomsProvider rooms(repos.resources);
        AddClassroomDialog add(nullptr, o.schoolId(), rooms);
        add.show();
        add.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&add));
        QCOMPARE(QApplication::focusWidget(), add.nameField());
        QTest::mouseClick(add.chip(QStringLiteral("computer")), Qt::LeftButton);
        QCOMPARE(add.selectedType(), QStringLiteral("computer"));
        QCOMPARE(QApplication::focusWidget(), add.nameField());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Lab 2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!add.isVisible(), 10000);
        QCOMPARE(add.result(), int(QDialog::Accepted));
        const Json stored = o.select("classrooms").at(0);
        QCOMPARE(text(stored, "name"), QStringLiteral("Lab 2"));
        QCOMPARE(text(stored, "room_type"), QStringLiteral("computer"));
    }

    // By keyboard alone: Tab from the name reaches the type chips, and Space or Enter chooses one (the chosen
    // chip, restyled, keeps the focus frame) without closing the dialog; Enter on "حفظ" saves that type.
    void roomTypeByKeyboard() {
        installDialogKeys(qApp);
        theme::installFocusFrame(*qApp);
        const OwnerSession o(m_backend);
        const Repositories repos(o.client());
        ClassroomsProvider rooms(repos.resources);
        AddClassroomDialog add(nullptr, o.schoolId(), rooms);
        add.show();
        add.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&add));
        QTest::keyClicks(add.nameField(), QStringLiteral("Lab 3"));
        const auto tabTo = [](QWidget* target) {
            for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget() == target;
        };
        const auto framed = [&add](QWidget* w) {
            return std::ranges::any_of(add.findChildren<QFocusFrame*>(), [w](const QFocusFrame* frame) {
                return frame->isVisible() && frame->widget() == w;
            });
        };
        QPushButton* computer = add.chip(QStringLiteral("computer"));
        QPushButton* lab = add.chip(QStringLiteral("lab"));
        QVERIFY(tabTo(computer));
        QTest::keyClick(computer, Qt::Key_Space);
        QCOMPARE(add.selectedType(), QStringLiteral("computer"));
        QTest::keyClick(computer, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), lab);
        QTest::keyClick(lab, Qt::Key_Return);
        QCOMPARE(add.selectedType(), QStringLiteral("lab"));
        QVERIFY(add.isVisible());
        QTRY_VERIFY(framed(lab));
        QPushButton* save = add.saveButton();
        QVERIFY(tabTo(save));
        QTest::keyClick(save, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!add.isVisible(), 10000);
        QCOMPARE(add.result(), int(QDialog::Accepted));
        const Json stored = o.select("classrooms").at(0);
        QCOMPARE(text(stored, "name"), QStringLiteral("Lab 3"));
        QCOMPARE(text(stored, "room_type"), QStringLiteral("lab"));
    }

    // The cards' pen and bin are Tab stops after the cards before them: Tab from "فصل جديد" comes round to
    // the first card's bin, then its pen, and Space on the pen opens the rename.
    void classCardButtonsByKeyboard() {
        const OwnerSession o(m_backend);
        for (const char* n : {"A", "B"})
            o.insertOne("classes", Json{{"name", n}, {"display_order", int(n[0] - 'A')}});
        const Repositories repos(o.client());
        ClassesProvider classes(repos.resources);
        QWidget window;
        window.resize(1200, 800);
        auto* screen = new ClassesScreen(o.schoolId(), repos.school, classes, &window);
        screen->resize(1200, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 2, 10000);
        CardGridView* view = screen->view();
        screen->addButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(screen->addButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->keyButtonIndex().row(), 0);
        QCOMPARE(view->keyButton(), QStringLiteral("delete"));
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(view->keyButton(), QStringLiteral("edit"));
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(shown<NameDialog>(), 5000);
        QCOMPARE(shown<NameDialog>()->field()->text(), QStringLiteral("A"));
        shown<NameDialog>()->reject();
    }

    // Another machine changed the subject's, class's or classroom's name, or the room's limit, since its
    // dialog opened: the question's Enter, like its Escape, keeps what is stored and brings the user back to
    // the dialog holding what they typed; nothing is written.
    void changedElsewhereQuestionKeepsWhatIsStored_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("key");
        for (const char* record : {"subject", "class", "classroom name", "classroom limit"}) {
            QTest::addRow("%s, Enter", record) << QString::fromLatin1(record) << int(Qt::Key_Return);
            QTest::addRow("%s, Escape", record) << QString::fromLatin1(record) << int(Qt::Key_Escape);
        }
    }
    void changedElsewhereQuestionKeepsWhatIsStored() {
        QFETCH(QString, record);
        QFETCH(int, key);
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const Repositories repos(o.client());
        QWidget window;
        window.resize(1200, 800);
        window.show();
        QString title;
        QString question;
        const auto backWith = [](const QString& typed) {
            // The dialog shown again (or still) with the user's text, no question over it.
            return QTest::qWaitFor([&] {
                if (visibleConfirmDialogs() > 0)
                    return false;
                if (auto* d = shown<NameDialog>())
                    return d->field()->text() == typed;
                if (auto* d = shown<ClassroomConstraintsDialog>())
                    return d->field()->text() == typed;
                if (auto* d = shown<SubjectEditDialog>())
                    return d->nameField()->text() == typed;
                return false;
            }, 10000);
        };

        if (record == QLatin1String("subject")) {
            o.insertOne("subjects", Json{{"name", "علوم"}});
            SubjectsProvider subjects(repos.resources);
            ScriptedFileDialogs files;
            auto* screen = new SubjectsScreen(o.schoolId(), repos.school, repos.resources, subjects, files, m_images, &window);
            QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);
            o.patch("subjects", "name=eq.علوم", Json{{"name", "علوم عامة"}});
            screen->_editSubject(subjects.subjects().at(0));
            QTRY_VERIFY_WITH_TIMEOUT(shown<SubjectEditDialog>(), 5000);
            SubjectEditDialog* edit = shown<SubjectEditDialog>();
            edit->nameField()->setText(QStringLiteral("العلوم"));
            pressOnNextDialog(Qt::Key(key), &title, &question);
            edit->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 10000);
            QVERIFY(backWith(QStringLiteral("العلوم")));
            QCOMPARE(text(o.select("subjects").at(0), "name"), QStringLiteral("علوم عامة"));
        } else if (record == QLatin1String("class")) {
            o.insertOne("classes", Json{{"name", "أ"}});
            ClassesProvider classes(repos.resources);
            auto* screen = new ClassesScreen(o.schoolId(), repos.school, classes, &window);
            QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);
            o.patch("classes", "name=eq.أ", Json{{"name", "ب"}});
            auto rename = screen->_renameClass(classes.classes().at(0));
            QTRY_VERIFY_WITH_TIMEOUT(shown<NameDialog>(), 5000);
            shown<NameDialog>()->field()->setText(QStringLiteral("ج"));
            pressOnNextDialog(Qt::Key(key), &title, &question);
            shown<NameDialog>()->accept();
            QVERIFY(backWith(QStringLiteral("ج")));
            QCOMPARE(text(o.select("classes").at(0), "name"), QStringLiteral("ب"));
            // Back with what was typed, typing goes on at its end: one letter replaces nothing.
            QLineEdit* field = shown<NameDialog>()->field();
            QVERIFY(!field->hasSelectedText());
            QCOMPARE(field->cursorPosition(), 1);
            shown<NameDialog>()->reject();
            runTask(std::move(rename));
            QVERIFY2(textdir::plain(question).contains(QStringLiteral("كان أ وأصبح ب، وتعديلك ج")), qPrintable(question));

            // The dialog pressed with the name as it opened is no edit: nothing is asked, nothing written over.
            o.patch("classes", "name=eq.ب", Json{{"name", "06A2-B"}});
            auto pressed = screen->_renameClass(classes.classes().at(0));
            QTRY_VERIFY_WITH_TIMEOUT(shown<NameDialog>(), 5000);
            shown<NameDialog>()->accept();
            QVERIFY(!QTest::qWaitFor([] { return visibleConfirmDialogs() > 0; }, 2000));
            runTask(std::move(pressed));
            QCOMPARE(text(o.select("classes").at(0), "name"), QStringLiteral("06A2-B"));
        } else {
            o.insertOne("classrooms", Json{{"name", "مختبر"}});
            ClassroomsProvider rooms(repos.resources);
            auto* screen = new ClassroomsScreen(o.schoolId(), repos.school, rooms, &window);
            QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 1, 10000);
            const bool limit = record == QLatin1String("classroom limit");
            o.patch("classrooms", "name=eq.مختبر", limit ? Json{{"max_concurrent_lessons", 3}} : Json{{"name", "مختبر 2"}});
            auto editing = limit ? screen->_editConstraints(rooms.classrooms().at(0)) : screen->_renameRoom(rooms.classrooms().at(0));
            const QString typed = limit ? QStringLiteral("5") : QStringLiteral("مختبر العلوم");
            QDialog* dialog = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = limit ? static_cast<QDialog*>(shown<ClassroomConstraintsDialog>())
                                                     : static_cast<QDialog*>(shown<NameDialog>())) != nullptr, 5000);
            dialog->findChild<QLineEdit*>()->setText(typed);
            pressOnNextDialog(Qt::Key(key), &title, &question);
            if (limit)
                static_cast<ClassroomConstraintsDialog*>(dialog)->saveButton()->click();
            else
                dialog->accept();
            QVERIFY(backWith(typed));
            const Json row = o.select("classrooms").at(0);
            if (limit)
                QCOMPARE(row.at("max_concurrent_lessons").get<int>(), 3);
            else
                QCOMPARE(text(row, "name"), QStringLiteral("مختبر 2"));
            (limit ? static_cast<QDialog*>(shown<ClassroomConstraintsDialog>()) : static_cast<QDialog*>(shown<NameDialog>()))->reject();
            runTask(std::move(editing));
        }
        QCOMPARE(title, QStringLiteral("تعديل من جهاز آخر"));
        QVERIFY2(question.contains(QStringLiteral("غيّر جهاز آخر")), qPrintable(question));
    }

    // After a write from a card the cards show the rows as stored, whatever this screen held: a room's
    // limit saved over another machine's, which renamed the room too; a subject's dialog pressed with
    // nothing changed while another machine renamed it. The subject's question names its colour's three
    // values as typed.
    void cardsShowWhatIsStoredAfterAWrite() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const Repositories repos(o.client());
        QWidget window;
        window.resize(1200, 800);
        window.show();

        o.insertOne("classrooms", Json{{"name", "Lab-2"}});
        ClassroomsProvider rooms(repos.resources);
        auto* roomsScreen = new ClassroomsScreen(o.schoolId(), repos.school, rooms, &window);
        QTRY_COMPARE_WITH_TIMEOUT(roomsScreen->model()->rowCount(), 1, 10000);
        o.patch("classrooms", "name=eq.Lab-2", Json{{"name", "Lab-3"}, {"max_concurrent_lessons", 3}});
        auto editing = roomsScreen->_editConstraints(rooms.classrooms().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<ClassroomConstraintsDialog>(), 5000);
        shown<ClassroomConstraintsDialog>()->field()->setText(QStringLiteral("5"));
        QString question;
        answerNextDialog(QStringLiteral("حفظ فوقه"), nullptr, &question);
        shown<ClassroomConstraintsDialog>()->saveButton()->click();
        runTask(std::move(editing));
        QVERIFY2(!question.isEmpty(), "no question");
        const Json room = o.select("classrooms").at(0);
        QCOMPARE(text(room, "name"), QStringLiteral("Lab-3"));
        QCOMPARE(room.at("max_concurrent_lessons").get<int>(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(roomsScreen->model()->record(0).name, QStringLiteral("Lab-3"), 10000);
        QCOMPARE(roomsScreen->model()->record(0).maxConcurrentLessons, 5);

        o.insertOne("subjects", Json{{"name", "علوم"}, {"default_color", "#FF5733"}});
        SubjectsProvider subjects(repos.resources);
        ScriptedFileDialogs files;
        auto* subjectsScreen =
            new SubjectsScreen(o.schoolId(), repos.school, repos.resources, subjects, files, m_images, &window);
        QTRY_COMPARE_WITH_TIMEOUT(subjectsScreen->model()->rowCount(), 1, 10000);
        // The colour changed elsewhere and here: its question, kept.
        o.patch("subjects", "name=eq.علوم", Json{{"default_color", "#1E88E5"}});
        subjectsScreen->_editSubject(subjects.subjects().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<SubjectEditDialog>(), 5000);
        QPointer<SubjectEditDialog> edit = shown<SubjectEditDialog>();
        emit edit->colorPicker()->colorChanged(QColor(QStringLiteral("#f44336")));
        question.clear();
        answerNextDialog(QString(), nullptr, &question);
        runTask(edit->_save());
        QVERIFY2(textdir::plain(question).contains(QStringLiteral("اللون: كان #FF5733 وأصبح #1E88E5، وتعديلك #f44336")),
                 qPrintable(question));
        edit->reject();
        QTRY_VERIFY(!edit);
        // Kept as stored: the card shows the other machine's colour.
        QTRY_COMPARE_WITH_TIMEOUT(subjectsScreen->model()->record(0).defaultColor, QStringLiteral("#1E88E5"), 10000);
        QTRY_VERIFY(!subjects.isLoading());
        // Pressed with nothing changed, after another machine's rename: nothing written, the card renamed.
        o.patch("subjects", "name=eq.علوم", Json{{"name", "علوم عامة"}});
        QCOMPARE(subjectsScreen->model()->record(0).name, QStringLiteral("علوم"));
        subjectsScreen->_editSubject(subjects.subjects().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(shown<SubjectEditDialog>(), 5000);
        edit = shown<SubjectEditDialog>();
        runTask(edit->_save());
        QTRY_VERIFY(!edit);
        QCOMPARE(text(o.select("subjects").at(0), "name"), QStringLiteral("علوم عامة"));
        QTRY_COMPARE_WITH_TIMEOUT(subjectsScreen->model()->record(0).name, QStringLiteral("علوم عامة"), 10000);
    }

    // Rooms: none said as none; a lab added with no limit, its maximum set to 2 and refused at 0; a room
    // that slots and lessons name deleted with its references cleared.
    void classroomsAddLimitDelete() {
        const OwnerSession o(m_backend);
        const Repositories repos(o.client());
        ClassroomsProvider rooms(repos.resources);
        QWidget window;
        window.resize(1200, 800);
        auto* screen = new ClassroomsScreen(o.schoolId(), repos.school, rooms, &window);
        screen->resize(1200, 800);
        window.show();
        runTask(rooms.fetchClassrooms(o.schoolId()));  // joins the screen's own load
        // A school without rooms is said to have none, once its rooms are read.
        QTRY_VERIFY(screen->emptyLine()->isVisible());

        AddClassroomDialog add(screen, o.schoolId(), rooms);
        QCOMPARE(add.selectedType(), QStringLiteral("normal"));
        add.chip(QStringLiteral("lab"))->click();
        QCOMPARE(add.selectedType(), QStringLiteral("lab"));
        add.nameField()->setText(QStringLiteral("مختبر 1 "));
        runTask(add._save());
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        QVERIFY(!screen->emptyLine()->isVisible());
        // Right to left, the name stands at the right beside the type's badge, not at the far left.
        {
            CardGridView* view = screen->view();
            QTRY_VERIFY(view->visualRect(screen->model()->index(0, 0)).width() > 200);
            const QRect card = view->visualRect(screen->model()->index(0, 0)).adjusted(8, 8, -8, -8);
            const QImage image = view->viewport()->grab().toImage();
            int inkRight = -1;
            for (int y = card.top() + 18; y < card.top() + 50; ++y)
                for (int x = card.left(); x < card.right() - 60; ++x)  // the badge lies further right
                    if (qGray(image.pixel(x, y)) < 80)
                        inkRight = std::max(inkRight, x);
            QVERIFY2(inkRight > card.right() - 110, qPrintable(QStringLiteral("name ends at %1 in a card %2..%3")
                                                                   .arg(inkRight).arg(card.left()).arg(card.right())));
        }
        const Json stored = o.select("classrooms").at(0);
        QCOMPARE(text(stored, "name"), QStringLiteral("مختبر 1 "));
        QCOMPARE(text(stored, "room_type"), QStringLiteral("lab"));
        QCOMPARE(stored.at("max_concurrent_lessons").get<int>(), 999);
        const ClassroomModel lab = rooms.classrooms().at(0);

        auto limit = screen->_editConstraints(lab);
        QTRY_VERIFY_WITH_TIMEOUT(shown<ClassroomConstraintsDialog>(), 5000);
        ClassroomConstraintsDialog* dialog = shown<ClassroomConstraintsDialog>();
        // The desktop draws the title bar: the name stands there without direction marks.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("قيود القاعة: مختبر 1 "));
        QVERIFY(dialog->field()->text().isEmpty());
        dialog->field()->setText(QStringLiteral("0"));
        dialog->saveButton()->click();
        QCOMPARE(messageOf(dialog).text, QStringLiteral("الرجاء إدخال رقم صحيح"));
        QVERIFY(dialog->isVisible());
        dialog->field()->setText(QStringLiteral(" 2 "));
        dialog->saveButton()->click();
        runTask(std::move(limit));
        QCOMPARE(o.select("classrooms").at(0).at("max_concurrent_lessons").get<int>(), 2);
        QCOMPARE(rooms.classrooms().at(0).maxConcurrentLessons, 2);

        const QString lesson = o.lesson(o.subject(), 1, Json{{"specific_room_id", s(lab.id)}});
        o.addSlots(lesson, 1, 2, Json{{"assigned_room_id", s(lab.id)}});
        answerNextDialog(QStringLiteral("حذف"));
        runTask(screen->_deleteRoom(lab.id));
        QCOMPARE(messageOf(screen).text, QStringLiteral("تم حذف القاعة"));
        QCOMPARE(screen->model()->rowCount(), 0);
        QVERIFY(screen->emptyLine()->isVisible());
        QCOMPARE(o.select("classrooms").size(), 0u);
        QVERIFY(o.select("lessons").at(0).at("specific_room_id").is_null());
        for (const Json& slot : o.select("schedule_slots"))
            QVERIFY(slot.at("assigned_room_id").is_null());
    }
};

TAVRO_TEST_MAIN(TestResourceScreens)
#include "test_resource_screens.moc"
