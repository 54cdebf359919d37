/*
 * Exercises the school app admin repository and its access section against a backend taken from
 * the environment. Each test opens an owner session and waits for its auth to initialise. It then
 * drives create, list, update and delete through the backend function and checks rows, messages
 * and cards. Login names end in a millisecond suffix so that repeated runs do not reuse an earlier
 * account's name.
 */
#include "../support/backend_test_session.h"
#include "session_client.h"

#include "data/school_app_admin_repository.h"
#include "ui/widgets/message_bar.h"
#include "ui/access/school_app_admins_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include "test_main.h"

namespace {

template <class F>
void waitUntil(F done) {
    // Polls every 10 ms for up to 500 tries, about five seconds, and returns without failing on
    // timeout. The next check then fails if the condition never held.
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(10);
}

QString runFailure(QCoro::Task<void> task) { return failureOf(std::move(task)); }

}  // namespace

class TestAccessBackend : public QObject {
    Q_OBJECT

    const TestBackend backend = TestBackend::fromEnv();

private slots:
    void adminAccountsRoundTrip() {
        OwnerSession owner(backend);
        waitUntil([&] { return owner.client().auth().initialized(); });
        SchoolAppAdminRepository repo(owner.client());
        const QString school = owner.schoolId();
        // The modulo keeps the suffix to at most eight digits. The capital in the prefix lets the
        // stored lower-case name be checked below.
        const QString login = QStringLiteral("Mgr%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);

        runTask(repo.create(school, QStringLiteral("أحمد"), login, QStringLiteral("secret12"), QStringLiteral("manager")));
        runTask(repo.create(school, QStringLiteral("منى"), login + QStringLiteral("b"), QStringLiteral("secret12"),
                            QStringLiteral("assistant")));
        QList<SchoolAppAdminRow> rows = runTask(repo.listForSchool(school));
        // Exactly two rows holds only if the owner session's school had no admin accounts yet.
        QCOMPARE(rows.size(), 2);
        // Newest first; the function stores the login name in lower case.
        QCOMPARE(rows[0].fullName, QStringLiteral("منى"));
        QCOMPARE(rows[1].username, login.toLower());
        QCOMPARE(rows[1].roleLabelAr(), QStringLiteral("مدير"));

        // The same login name again: the function's own words reach the caller.
        const QString duplicate = runFailure(repo.create(school, QStringLiteral("x"), login, QStringLiteral("secret12"),
                                                         QStringLiteral("assistant")));
        QVERIFY(!duplicate.isEmpty());
        // That prefix starts the repository's own fallback text, so a message without it came from
        // the function.
        QVERIFY(!duplicate.startsWith(QStringLiteral("فشل الطلب")));

        // A blank name and no password mean only the role changes.
        runTask(repo.update(school, rows[1].id, QStringLiteral("  "), QStringLiteral("assistant"), std::nullopt));
        // rows[0] is the newer account, so the first one created is left.
        runTask(repo.remove(school, rows[0].id));
        rows = runTask(repo.listForSchool(school));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].fullName, QStringLiteral("أحمد"));  // an emptied name is not sent
        QCOMPARE(rows[0].role, QStringLiteral("assistant"));

        // Another school's id is refused by the function.
        OwnerSession other(backend);
        // The remove is tried with another school's id, and the count that follows shows nothing
        // was removed.
        QVERIFY(!runFailure(repo.remove(other.schoolId(), rows[0].id)).isEmpty());
        QCOMPARE(runTask(repo.listForSchool(school)).size(), 1);
    }

    void sectionShowsStatesAndSaves() {
        OwnerSession owner(backend);
        waitUntil([&] { return owner.client().auth().initialized(); });
        SchoolAppAdminRepository repo(owner.client());
        QWidget window;
        // The section is parented to the window, which deletes it.
        auto* section = new SchoolAppAdminsSection(owner.schoolId(), &repo, QStringLiteral("school.test"), &window);
        window.show();
        // Loading is already reported right after construction, before load() has run.
        QVERIFY(section->isLoading());
        runTask(section->load());
        QVERIFY(!section->isLoading());
        QVERIFY(section->rows().isEmpty());
        QVERIFY(section->findChild<QLabel*>("adminEmptyText")->isVisible());

        const QString login = QStringLiteral("asst%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        // The opener replaces the dialog. The padded name checks that the saved name comes back
        // trimmed.
        section->setFormOpener([&](QWidget*, const SchoolAppAdminRow*) -> QCoro::Task<SchoolAppAdminsSection::FormAnswer> {
            co_return SchoolAppAdminsSection::FormAnswer{true, QStringLiteral(" هدى "), login, QStringLiteral("secret12"),
                                                         QStringLiteral("assistant")};
        });
        runTask(section->openForm(std::nullopt));
        QCOMPARE(section->rows().size(), 1);
        QCOMPARE(section->rows()[0].fullName, QStringLiteral("هدى"));
        QCOMPARE(MessageBar::of(&window)->current().text, QStringLiteral("تم الحفظ"));
        // One card per account: the reloads after the load and the save left none of theirs behind.
        const auto cards = [&] { return section->findChildren<QWidget*>(QStringLiteral("adminCard")).size(); };
        // QTRY is used because cards removed by the reloads leave only once events run.
        QTRY_COMPARE(cards(), 1);

        // A refused save shows the function's words in red and keeps the list.
        section->setFormOpener([&](QWidget*, const SchoolAppAdminRow*) -> QCoro::Task<SchoolAppAdminsSection::FormAnswer> {
            // The same login name again, which the function refuses as a duplicate.
            co_return SchoolAppAdminsSection::FormAnswer{true, QStringLiteral("x"), login, QStringLiteral("secret12"),
                                                         QStringLiteral("assistant")};
        });
        runTask(section->openForm(std::nullopt));
        QCOMPARE(MessageBar::of(&window)->current().tone, MessageTone::Failure);
        QCOMPARE(section->rows().size(), 1);

        // Answering no leaves the account on the backend; answering yes below removes it and
        // empties the list.
        section->setDeleteQuestion([](QWidget*, const SchoolAppAdminRow&) -> QCoro::Task<bool> { co_return false; });
        runTask(section->confirmDelete(section->rows()[0]));
        QCOMPARE(runTask(repo.listForSchool(owner.schoolId())).size(), 1);
        section->setDeleteQuestion([](QWidget*, const SchoolAppAdminRow&) -> QCoro::Task<bool> { co_return true; });
        runTask(section->confirmDelete(section->rows()[0]));
        QCOMPARE(MessageBar::of(&window)->current().text, QStringLiteral("تم الحذف"));
        QVERIFY(section->rows().isEmpty());
        QTRY_COMPARE(cards(), 0);
    }
};

TAVRO_TEST_MAIN(TestAccessBackend)
#include "test_access_backend.moc"
