// The operator's catalogue screen against tavro-backend: only the operator's writes are taken and a
// refused one is shown; the add dialog's picture uploaded before the subject exists; a drop stores the
// whole order in one request; the loading and empty states.
#include "card_drop.h"
#include "ui/resources/list_cards_model.h"
#include "scripted_file_dialogs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "data/services/repositories.h"
#include "logic/providers/subjects_provider.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "ui/resources/subjects_screen_fixed.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/resources/subject_edit_dialog.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "test_main.h"

namespace test_fixed_subjects_screen {

namespace {

QString text(const Json& row, const char* key) {
    return row.at(key).is_null() ? QString() : QString::fromStdString(row.at(key).get<std::string>());
}

const Message& messageOf(QWidget* w) {
    return MessageBar::shownFor(w)->current();
}

QString unique(const QString& name) {
    return name + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// A signed-in owner whose token carries the operator's right.
TestOwner operatorAccount(const TestBackend& backend) {
    TestOwner op = backend.createOwner();
    op.accessToken = backend.makeOperator(op);
    return op;
}

}  // namespace

class TestFixedSubjectsScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    // The screens' file chooser: cancels unless a test names a picture to open.
    ScriptedFileDialogs m_files;
    NetworkImageCache m_images;  // the pictures of the cards and dialogs

    // The screen shown over `catalogue`, its first read finished.
    SubjectsScreenFixed* openScreen(QWidget& window, const OwnerSession& session, const Repositories& repos,
                                    SubjectsFixedProvider& catalogue) {
        QSignalSpy changed(&catalogue, &ChangeNotifier::changed);
        auto* screen = new SubjectsScreenFixed(session.schoolId(), repos.school, catalogue, m_files, m_images, &window);
        window.resize(1000, 700);
        window.show();
        screen->resize(window.size());
        // The read starts after the first frame and notifies at its start and its end.
        // The callers check what the screen shows, so a read that never ends fails there.
        (void)QTest::qWaitFor([&] { return changed.size() >= 2 && !catalogue.isLoading(); }, 10000);
        return screen;
    }

private slots:
    void cleanup() {
        m_files = ScriptedFileDialogs();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                delete w;
    }

    // A school owner sees the catalogue but every write of theirs is refused and said so; the same
    // writes by the operator are stored, the added subject last.
    void writesAreTheOperatorsOnly() {
        const OwnerSession op(m_backend, operatorAccount(m_backend));
        const OwnerSession owner(m_backend);
        const QString seededName = unique(QStringLiteral("لغة"));
        const QString seeded = OwnerSession::idOf(op.insertOne(
            "subjects_fixed", Json{{"name", seededName.toStdString()}, {"default_color", "#3f51b5"}, {"display_order", 0}}));
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("Pic.PNG"));
        QImage(8, 8, QImage::Format_RGB32).save(png, "PNG");
        m_files.openPath = png;

        // The owner: add, edit, picture address and delete all refused; the row is as it was.
        {
            const Repositories repos(owner.client());
            SubjectsFixedProvider catalogue(repos.resources);
            QWidget window;
            SubjectsScreenFixed* screen = openScreen(window, owner, repos, catalogue);
            QCOMPARE(screen->body(), SubjectsScreenFixed::Body::Cards);
            QVERIFY(indexOfRecord(catalogue.subjects(), seeded) >= 0);

            AddFixedSubjectDialog* add = screen->_showAddSubjectDialog();
            add->nameField()->setText(QStringLiteral("مسروقة"));
            runTask(add->_add());
            QVERIFY(messageOf(add).text.startsWith(QStringLiteral("فشل إضافة المادة: ")));
            QCOMPARE(messageOf(add).tone, MessageTone::Failure);
            QVERIFY(add->isVisible());

            SubjectWrites writes;
            writes.school = &repos.school;
            writes.fileDialogs = &m_files;
            writes.schoolId = owner.schoolId();
            writes.updateSubject = [&](SubjectModel loaded, QString c, QString n) {
                return catalogue.updateSubject(loaded.id, c, n, loaded);
            };
            writes.updateSubjectImage = [&](QString id, std::optional<QString> u) {
                return catalogue.updateSubjectImage(id, u);
            };
            SubjectEditDialog edit(screen, catalogue.subjects().at(indexOfRecord(catalogue.subjects(), seeded)), writes,
                                   m_images);
            edit.show();
            edit.nameField()->setText(QStringLiteral("مسروقة"));
            runTask(edit._save());
            QVERIFY(messageOf(&edit).text.startsWith(QStringLiteral("فشل الحفظ: ")));
            QVERIFY(edit.isVisible());
            runTask(edit._uploadPicture());
            QVERIFY(messageOf(&edit).text.startsWith(QStringLiteral("فشل رفع الصورة: ")));

            answerNextDialog(QStringLiteral("حذف"));
            runTask(screen->_deleteSubject(seeded));
            QVERIFY(messageOf(screen).text.startsWith(QStringLiteral("فشل الحذف: ")));

            const Json rows = op.select("subjects_fixed", "id=eq." + seeded);
            QCOMPARE(rows.size(), 1u);
            QCOMPARE(text(rows.at(0), "name"), seededName);
            QVERIFY(rows.at(0).at("image_url").is_null());
            QVERIFY(op.select("subjects_fixed", "name=eq.مسروقة").empty());
        }

        // The operator: the subject added last, trimmed, in the dialog's colour.
        const Repositories repos(op.client());
        SubjectsFixedProvider catalogue(repos.resources);
        QWidget window;
        SubjectsScreenFixed* screen = openScreen(window, op, repos, catalogue);
        AddFixedSubjectDialog* add = screen->_showAddSubjectDialog();
        QSignalSpy accepted(add, &QDialog::accepted);
        QCOMPARE(add->color(), QColor(0x2E, 0x3B, 0x55));
        // The picker opens with the colour the dialog stores ticked, on a swatch of its own since the
        // palette lacks it, and ticks nothing else; a palette colour chosen and then that swatch again
        // bring the dialog back to it.
        QStringList ticked;
        for (QAbstractButton* swatch : add->colorPicker()->findChildren<QAbstractButton*>())
            if (swatch->isChecked())
                ticked << swatch->toolTip();
        QCOMPARE(ticked, QStringList{add->color().name()});
        auto* own = add->colorPicker()->findChild<QAbstractButton*>(QStringLiteral("ownColor"));
        QVERIFY(own && own->isChecked());
        add->colorPicker()->findChild<QAbstractButton*>(QStringLiteral("primary0"))->click();
        QVERIFY(!own->isChecked());
        QVERIFY(add->color() != QColor(0x2E, 0x3B, 0x55));
        own->click();
        QVERIFY(own->isChecked());
        QCOMPARE(add->color(), QColor(0x2E, 0x3B, 0x55));
        const int before = int(catalogue.subjects().size());
        const QString name = unique(QStringLiteral("كيمياء"));
        add->nameField()->setText(QStringLiteral("  ") + name + QStringLiteral(" "));
        runTask(add->_uploadPicture());
        QCOMPARE(messageOf(add).text, QStringLiteral("تم رفع الصورة وتحديث المعاينة"));
        QVERIFY(add->imageUrl() && add->imageUrl()->endsWith(QStringLiteral(".png")));
        const QString picture = *add->imageUrl();
        runTask(add->_add());
        QCOMPARE(accepted.size(), 1);
        const Json rows = op.select("subjects_fixed", "name=eq." + name);
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(text(rows.at(0), "image_url"), picture);
        QCOMPARE(text(rows.at(0), "default_color"), QStringLiteral("#2e3b55"));
        QCOMPARE(rows.at(0).at("display_order").get<int>(), before);
        QCOMPARE(catalogue.subjects().constLast().name, name);

        runTask(catalogue.updateSubject(seeded, QStringLiteral("#e91e63"), QStringLiteral("لغة جديدة")));
        QCOMPARE(text(op.select("subjects_fixed", "id=eq." + seeded).at(0), "name"), QStringLiteral("لغة جديدة"));
        answerNextDialog(QStringLiteral("حذف"));
        runTask(screen->_deleteSubject(seeded));
        QCOMPARE(messageOf(screen).text, QStringLiteral("تم الحذف"));
        QVERIFY(op.select("subjects_fixed", "id=eq." + seeded).empty());
        runTask(catalogue.deleteSubject(OwnerSession::idOf(rows.at(0))));
    }

    // A drop moves the card and stores every position in one request; the owner's drop is refused.
    void dropStoresTheOrderInOneRequest() {
        const OwnerSession op(m_backend, operatorAccount(m_backend));
        QStringList ids;
        for (const char* name : {"أ", "ب", "ج"})
            ids << OwnerSession::idOf(op.insertOne(
                "subjects_fixed", Json{{"name", unique(QString::fromUtf8(name)).toStdString()}, {"display_order", 9000}}));
        const Repositories repos(op.client());
        SubjectsFixedProvider catalogue(repos.resources);
        QWidget window;
        SubjectsScreenFixed* screen = openScreen(window, op, repos, catalogue);
        QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(screen->body(), SubjectsScreenFixed::Body::Cards);
        const int from = indexOfRecord(catalogue.subjects(), ids.at(2));
        const int to = indexOfRecord(catalogue.subjects(), ids.at(0));
        QVERIFY(from > to && to >= 0);
        {
            const RequestCounter requests;
            dropCard(screen->view(), from, to);
            QCOMPARE(screen->model()->record(to).id, ids.at(2));
            QTRY_COMPARE_WITH_TIMEOUT(requests.count("POST", "/rest/v1/rpc/set_display_orders"), 1, 10000);
        }
        const auto orderOf = [&](const QString& id) {
            return op.select("subjects_fixed", "id=eq." + id).at(0).at("display_order").get<int>();
        };
        QTRY_VERIFY_WITH_TIMEOUT(orderOf(ids.at(2)) < orderOf(ids.at(0)), 10000);
        QVERIFY(orderOf(ids.at(0)) < orderOf(ids.at(1)));

        // The same drop by an owner changes nothing and says so.
        const OwnerSession owner(m_backend);
        const Repositories ownerRepos(owner.client());
        SubjectsFixedProvider theirs(ownerRepos.resources);
        QWidget theirWindow;
        SubjectsScreenFixed* theirScreen = openScreen(theirWindow, owner, ownerRepos, theirs);
        dropCard(theirScreen->view(), indexOfRecord(theirs.subjects(), ids.at(1)), indexOfRecord(theirs.subjects(), ids.at(2)));
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(theirScreen).text.startsWith(QStringLiteral("فشل تحديث الترتيب: ")), 10000);
        QVERIFY(orderOf(ids.at(2)) < orderOf(ids.at(1)));
        for (const QString& id : ids)
            runTask(catalogue.deleteSubject(id));
    }

    // A catalogue that cannot be read is empty: "لا توجد مواد" with "تحديث", which reads it again.
    void unreadableCatalogueShowsTheEmptyState() {
        const QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.json")));
        BackendClient nowhere(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), prefs);
        const Repositories repos(nowhere);
        SubjectsFixedProvider catalogue(repos.resources);
        QWidget window;
        auto* screen = new SubjectsScreenFixed(QStringLiteral("00000000-0000-0000-0000-000000000000"), repos.school,
                                               catalogue, m_files, m_images, &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->body(), SubjectsScreenFixed::Body::Empty, 10000);
        QVERIFY(screen->refreshButton()->isVisible());
        QSignalSpy changed(&catalogue, &ChangeNotifier::changed);
        screen->refreshButton()->click();
        QVERIFY(!changed.isEmpty());  // the read started again
        QTRY_COMPARE_WITH_TIMEOUT(screen->body(), SubjectsScreenFixed::Body::Empty, 10000);
    }
};

}  // namespace test_fixed_subjects_screen

TAVRO_TEST_MAIN(test_fixed_subjects_screen::TestFixedSubjectsScreen)
#include "test_fixed_subjects_screen.moc"
