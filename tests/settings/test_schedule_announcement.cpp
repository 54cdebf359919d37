// The announcement's texts and audience, and the logo file extensions, without widgets or backend.
#include "logic/settings/schedule_announcement.h"
#include "ui/widgets/upload_picked_image.h"

#include "test_main.h"

namespace {

Json account(const char* id, const char* scope, const char* classId) {
    Json a = Json::object();
    a["id"] = id ? Json(id) : Json(nullptr);
    if (scope)
        a["scope"] = scope;
    a["class_id"] = classId ? Json(classId) : Json(nullptr);
    return a;
}

}  // namespace

class TestScheduleAnnouncement : public QObject {
    Q_OBJECT

private slots:
    void texts() {
        const AnnouncementTexts t = announcementTexts(QDate(2026, 3, 7), QStringLiteral("   "));
        QCOMPARE(t.teacherBody, QStringLiteral("تم إصدار الجدول الدراسي الجديد بتاريخ 2026/03/07 لمدرستكم المدرسة. يرجى "
                                               "فتح تطبيق المعلم ومراجعة جدولك."));
        QCOMPARE(t.generalStudentBody, QStringLiteral("تم إصدار الجدول الدراسي الجديد بتاريخ 2026/03/07 لمدرستكم "
                                                      "المدرسة. يرجى فتح تطبيق الطلاب ومراجعة جدولك."));
        QCOMPARE(classAnnouncementBody(t.classTemplate, QString()),
                 QStringLiteral("تم إصدار جدول الفصل — الدراسي الجديد بتاريخ 2026/03/07 لمدرستكم المدرسة. يرجى فتح "
                                "تطبيق الطلاب ومراجعة جدولك."));
        const AnnouncementTexts named = announcementTexts(QDate(2026, 12, 14), QStringLiteral(" النور "));
        QVERIFY(named.teacherBody.contains(QStringLiteral("2026/12/14 لمدرستكم النور.")));
        QCOMPARE(announcementPreview(named, QStringLiteral("1/أ")),
                 QStringLiteral("المعلم:\n") + named.teacherBody + QStringLiteral("\n\nالطلاب (عام):\n") +
                     named.generalStudentBody + QStringLiteral("\n\nالطلاب (فصل):\n") +
                     classAnnouncementBody(named.classTemplate, QStringLiteral("1/أ")));
        QVERIFY(announcementPreview(named, QString()).endsWith(classAnnouncementBody(named.classTemplate, QStringLiteral("—"))));
    }

    void audience() {
        const QList<Json> rows{account("a1", nullptr, nullptr),  // no scope: the whole school
                               account("c1", "class", "B"),      account("x", "class", nullptr),
                               account(nullptr, "all", nullptr), account("c2", "class", "A"),
                               account("c3", "class", "B"),      account("a2", "all", "B"),
                               account("o", "other", "")};
        const StudentAudience a = groupStudentAccounts(rows);
        QCOMPARE(a.general, (QStringList{"a1", "a2"}));
        QCOMPARE(a.classes.size(), 2);
        QCOMPARE(a.classes.at(0).first, QStringLiteral("B"));
        QCOMPARE(a.classes.at(0).second, (QStringList{"c1", "c3"}));
        QCOMPARE(a.classes.at(1).first, QStringLiteral("A"));
        QVERIFY(groupStudentAccounts({account("x", "class", "")}).isEmpty());

        QCOMPARE(announcementTeacherIds({Json{{"id", "t1"}}, Json{{"id", ""}}, Json{{"id", "t1"}}, Json::object(),
                                         Json{{"id", "t2"}}}),
                 (QStringList{"t1", "t2"}));
    }

    void delivery() {
        const AnnouncementDelivery d = readDelivery(Json::parse(R"({"sent": 3.9, "sent_teachers": 2, "sent_students": "1"})"));
        QCOMPARE(d.sent, 3);
        QCOMPARE(d.sentTeachers, 2);
        QCOMPARE(d.sentStudents, 0);
        QCOMPARE(readDelivery(Json::array()).sent, 0);
        // Without `sent` nothing counts as delivered, whatever the other numbers say.
        AnnouncementDelivery noSent;
        noSent.sentTeachers = 4;
        QCOMPARE(announcementResultMessage(noSent, 1), QStringLiteral("تم تنفيذ الإرسال، ولم تُسجل أجهزة متاحة حالياً — الجدول النشط: جدول 1"));
        QCOMPARE(announcementResultMessage(d, 3), QStringLiteral("تم إرسال الإشعار: 2 معلم + 0 طالب — الجدول النشط: جدول 3"));
    }

    void extensions_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("extension");
        QTest::addRow("upper-case PNG") << "Logo.PNG" << ".png";
        QTest::addRow("jpg") << "a.jpg" << ".jpg";
        QTest::addRow("upper-case JPEG") << "SCAN.JPEG" << ".jpeg";
        QTest::addRow("webp") << "x.webp" << ".webp";
        QTest::addRow("gif: none") << "anim.gif" << "";
        QTest::addRow("no extension") << "logo" << "";
    }
    void extensions() {
        QFETCH(QString, file);
        QTEST(imageExtensionOf(file), "extension");
    }
};

TAVRO_TEST_GUILESS_MAIN(TestScheduleAnnouncement)
#include "test_schedule_announcement.moc"
