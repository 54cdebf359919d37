/*
 * Checks the admin access rules that need no backend. These are row parsing, the repository's
 * request bodies and refusal texts, and the bearer-header refresh window. They also cover the
 * admin form's login filter and preview, its layout as the preview appears, and its name length
 * limit. SessionDouble replaces the session source with a settable clock and refresh outcome, so
 * token expiry is tested without a server. Backend clients point at a closed local port, so any
 * request fails with status 0.
 */
#include "data/school_app_admin_repository.h"
#include "platform/backend_client.h"
#include "platform/backend_error.h"
#include "platform/preferences.h"
#include "ui/access/school_app_admins_section.h"
#include "ui/theme/theme.h"
#include "../support/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QCoroTimer>
#include "test_main.h"
#include <QTimer>

namespace {

// A session that expires at a chosen second and counts its refreshes.
class SessionDouble : public AdminSessionSource {
public:
    // What currentSession returns; null means there is no session.
    Json session = nullptr;
    // A fixed clock in seconds, which expiries are set against.
    qint64 now = 1'000'000;
    int refreshes = 0;
    Json afterRefresh = nullptr;
    bool failRefresh = false;
    int refreshMs = 0;  // how long the refresh's request takes

    Json currentSession() const override { return session; }
    QCoro::Task<Json> refreshSession() override {
        // Counted before failing or waiting, so a test sees the attempt even when the refresh
        // throws.
        ++refreshes;
        if (failRefresh)
            throw std::runtime_error("refresh refused");
        // Awaiting the timer keeps the refresh pending, so a caller can delete the repository in
        // the meantime.
        if (refreshMs > 0) {
            QTimer request;
            request.setSingleShot(true);
            request.start(refreshMs);
            co_await request;
        }
        // Only now does the current session change, and the result carries it under "session".
        session = afterRefresh;
        co_return Json{{"session", afterRefresh}};
    }
    qint64 nowSeconds() const override { return now; }
};

Json sessionExpiringIn(qint64 now, qint64 seconds, const char* token) {
    // expires_at is an absolute second, compared against nowSeconds.
    return Json{{"access_token", token}, {"expires_at", now + seconds}};
}

}  // namespace

class TestAccessRules : public QObject {
    Q_OBJECT

private slots:
    void adminRowFromJson() {
        const auto full = SchoolAppAdminRow::fromJson(Json{{"id", "a"}, {"school_id", "s"}, {"full_name", "سارة"},
                                                           {"username", "Sara_1"}, {"role", "manager"},
                                                           {"created_at", "2026-03-05T10:00:00+00:00"}});
        QCOMPARE(full.fullName, QStringLiteral("سارة"));
        QCOMPARE(full.roleLabelAr(), QStringLiteral("مدير"));
        // Compared in UTC, so the machine's time zone does not affect the result.
        QCOMPARE(full.createdAt.toUTC(), QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));

        // No role reads as an assistant; any other role is labelled as one; a bad date is "now".
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const auto bare = SchoolAppAdminRow::fromJson(Json{{"id", "b"}, {"created_at", "yesterday"}});
        QCOMPARE(bare.role, QStringLiteral("assistant"));
        QCOMPARE(bare.roleLabelAr(), QStringLiteral("مدير مساعد"));
        QCOMPARE(bare.username, QString());
        QVERIFY(bare.createdAt >= before);
        QCOMPARE(SchoolAppAdminRow::fromJson(Json{{"role", "owner"}}).roleLabelAr(), QStringLiteral("مدير مساعد"));
    }

    void functionBodies() {
        // The expected text fixes key order and keeps empty strings, so create sends every field
        // as given.
        QCOMPARE(QString::fromUtf8(json::dump(SchoolAppAdminRepository::createBody("s", "", "Ali", "", "manager"))),
                 QStringLiteral(R"({"action":"create","school_id":"s","full_name":"","username":"Ali","password":"","role":"manager"})"));
        // An emptied name and an empty password are left out of an update.
        QCOMPARE(QString::fromUtf8(json::dump(SchoolAppAdminRepository::updateBody("s", "i", "  ", "assistant", QString()))),
                 QStringLiteral(R"({"action":"update","school_id":"s","id":"i","role":"assistant"})"));
        // The name is trimmed, and a non-empty password is added after the role.
        QCOMPARE(QString::fromUtf8(json::dump(SchoolAppAdminRepository::updateBody("s", "i", " نور ", "manager", QStringLiteral("secret1")))),
                 QStringLiteral(R"({"action":"update","school_id":"s","id":"i","full_name":"نور","role":"manager","password":"secret1"})"));
        QCOMPARE(QString::fromUtf8(json::dump(SchoolAppAdminRepository::deleteBody("s", "i"))),
                 QStringLiteral(R"({"action":"delete","school_id":"s","id":"i"})"));
    }

    void refusalTexts() {
        QCOMPARE(SchoolAppAdminRepository::refusalText(400, Json{{"error", "اسم الدخول مستخدم"}}),
                 QStringLiteral("اسم الدخول مستخدم"));
        // An empty error, or a body that is not an object as on the next line, falls back to the
        // text carrying the status code.
        QCOMPARE(SchoolAppAdminRepository::refusalText(500, Json{{"error", ""}}), QStringLiteral("فشل الطلب (رمز 500)"));
        QCOMPARE(SchoolAppAdminRepository::refusalText(502, Json("bad gateway")), QStringLiteral("فشل الطلب (رمز 502)"));
    }

    void bearerHeadersRefreshWithin90Seconds() {
        BackendClient* client = nullptr;
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("p.json"));
        BackendClient backend(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), prefs);
        client = &backend;

        SessionDouble session;
        SchoolAppAdminRepository repo(*client, &session);

        session.session = sessionExpiringIn(session.now, 91, "old");
        // 91 seconds left is outside the window, so no refresh happens.
        QCOMPARE(runTask(repo._bearerAuthHeaders()).value("Authorization"), QStringLiteral("Bearer old"));
        QCOMPARE(session.refreshes, 0);

        // Exactly 90 seconds left counts as within the window, so the bound is inclusive and the
        // refreshed token is used.
        session.session = sessionExpiringIn(session.now, 90, "old");
        session.afterRefresh = sessionExpiringIn(session.now, 3600, "new");
        QCOMPARE(runTask(repo._bearerAuthHeaders()).value("Authorization"), QStringLiteral("Bearer new"));
        QCOMPARE(session.refreshes, 1);

        // Expired already, and the refresh is refused: the refusal reaches the caller.
        session.session = sessionExpiringIn(session.now, -10, "old");
        session.failRefresh = true;
        // A refused refresh propagates as it is, not as kSessionEnded.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(repo._bearerAuthHeaders()));

        // A null session and an empty token both end in the kSessionEnded message.
        for (const Json& none : {Json(nullptr), Json{{"access_token", ""}}}) {
            session.session = none;
            try {
                runTask(repo._bearerAuthHeaders());
                QFAIL("no token must refuse");
            } catch (const std::exception& e) {
                QCOMPARE(QString::fromUtf8(e.what()), SchoolAppAdminRepository::kSessionEnded);
            }
        }
    }

    // The access screen, and the repository it owns, may go while a write waits for the session's refresh:
    // the write goes on without the repository and reaches the function (here: a closed port).
    void writeOutlivesItsRepository() {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("p.json"));
        BackendClient backend(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), prefs);
        SessionDouble session;
        session.session = sessionExpiringIn(session.now, 10, "old");
        session.afterRefresh = sessionExpiringIn(session.now, 3600, "new");
        session.refreshMs = 50;

        auto* repo = new SchoolAppAdminRepository(backend, &session);
        // The create task runs up to the pending refresh at once. The count of 1 shows it got
        // there before the repository is deleted.
        QCoro::Task<void> write = repo->create("s", "نور", "nour", "secret1", "assistant");
        QCOMPARE(session.refreshes, 1);
        delete repo;
        try {
            runTask(std::move(write));
            QFAIL("a closed port must fail");
        } catch (const BackendError& e) {
            // Status 0 means no HTTP response arrived from the closed port.
            QCOMPARE(e.status(), 0);
        }
    }

    void loginNameFilterAndPreview_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("preview");
        // The filter keeps ASCII letters, digits and underscores and drops blanks, @, dots and
        // Arabic letters. Case stays in the field, and the preview lower-cases it.
        QTest::newRow("capitals") << "Ahmed_2" << "Ahmed_2" << "ahmed_2@school.test";
        QTest::newRow("blanks and @") << " ali @x.com" << "alixcom" << "alixcom@school.test";
        QTest::newRow("arabic letters") << "مدير1boss" << "1boss" << "1boss@school.test";
        // Even an empty login name still gives "@" followed by the domain.
        QTest::newRow("nothing left") << "محمد" << "" << "@school.test";
    }
    void loginNameFilterAndPreview() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, preview);
        QCOMPARE(filterAdminLoginName(typed), kept);
        QCOMPARE(adminLoginPreview(kept, QStringLiteral("school.test")), preview);
    }

    void formFiltersTypingAndFollowsPreview() {
        SchoolAppAdminFormDialog form(nullptr, QStringLiteral("school.test"), nullptr);
        // A new form has an editable login, the assistant role by default, and the preview hidden
        // until something is typed.
        QVERIFY(!form.loginField()->isReadOnly());
        QCOMPARE(form.role(), QStringLiteral("assistant"));
        QVERIFY(form.previewLabel()->isHidden());
        form.show();
        // Typed keys go through the filter, so the space and @ never reach the field.
        QTest::keyClicks(form.loginField(), QStringLiteral("Sa ra@"));
        QCOMPARE(form.loginName(), QStringLiteral("Sara"));
        QVERIFY(form.previewLabel()->isVisible());
        QCOMPARE(form.previewLabel()->text(), QStringLiteral("sara@school.test"));

        SchoolAppAdminRow row;
        row.username = QStringLiteral("boss");
        row.fullName = QStringLiteral("مدير المدرسة");
        row.role = QStringLiteral("manager");
        SchoolAppAdminFormDialog edit(nullptr, QStringLiteral("school.test"), &row);
        // When editing, the login is read-only and no preview label is created at all.
        QVERIFY(edit.loginField()->isReadOnly());
        QCOMPARE(edit.role(), QStringLiteral("manager"));
        QCOMPARE(edit.displayName(), row.fullName);
        QVERIFY(edit.previewLabel() == nullptr);
    }

    // The preview appearing under the login name as it is typed: the form grows by it, and the note above
    // and the hint keep their lines whole and their places, in the application's font.
    void previewKeepsTheNotesWhole() {
        // The application theme is applied so the labels wrap in the application's own font.
        theme::apply(*qApp);
        SchoolAppAdminFormDialog form(nullptr, QStringLiteral("school.test"), nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QList<QLabel*> notes;
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->wordWrap())
                notes << l;
        // Exactly two labels wrap: the note and the hint.
        QCOMPARE(notes.size(), 2);
        const auto cut = [&form] {
            // A visible wrapping label shorter than its heightForWidth has lost a line, and its
            // text is returned.
            for (QLabel* l : form.findChildren<QLabel*>())
                if (l->isVisible() && l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                    return l->text();
            return QString();
        };
        QCOMPARE(cut(), QString());
        QList<QRect> before;
        for (QLabel* l : notes)
            before << QRect(l->mapTo(&form, QPoint()), l->size());
        const int heightBefore = form.height();
        QTest::keyClicks(form.loginField(), QStringLiteral("sara"));
        QVERIFY(form.previewLabel()->isVisible());
        // QTRY waits until the layout has grown the form for the preview.
        QTRY_VERIFY(form.height() > heightBefore);
        // Events are processed so that the labels have their final sizes before being measured.
        QCoreApplication::processEvents();
        QCOMPARE(cut(), QString());
        for (qsizetype i = 0; i < notes.size(); ++i)
            QCOMPARE(QRect(notes[i]->mapTo(&form, QPoint()), notes[i]->size()), before[i]);
    }

    // The display name takes no more than the function and the table keep, typed or carried over from an
    // older, longer name.
    void displayNameStopsAtTheLongestStoredName() {
        SchoolAppAdminFormDialog form(nullptr, QStringLiteral("school.test"), nullptr);
        QTest::keyClicks(form.nameField(), QString(250, QLatin1Char('x')));
        // 250 typed characters leave 200, the field's limit.
        QCOMPARE(form.nameField()->text().size(), 200);
        SchoolAppAdminRow row;
        row.fullName = QString(250, QChar(u'م'));
        SchoolAppAdminFormDialog edit(nullptr, QStringLiteral("school.test"), &row);
        // A longer stored name is cut to the same 200 when it is carried into the edit form.
        QCOMPARE(edit.displayName().size(), 200);
    }
};

TAVRO_TEST_MAIN(TestAccessRules)
#include "test_access_rules.moc"
