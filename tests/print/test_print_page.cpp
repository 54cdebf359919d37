// The local print page against tavro-backend: a small school's stored slots of the version asked for, each
// in its cell of every timetable that shows it, in the school's stored styles; names only; a clear page for
// a school or version that cannot be shown.
#include "../server/rest_fixture.h"
#include "test_sql.h"

#include <QRandomGenerator>
#include <QSet>
#include <QRegularExpression>
#include <QUuid>
#include "test_main.h"

namespace {

QString html(const std::string& s) {
    return QString::fromStdString(s).toHtmlEscaped();
}

// The page's text without the marks that keep names as typed (a word joiner after a sign inside a word, a
// left-to-right mark before digits that lead a Latin word): what its names stand for.
QString withoutMarks(const QByteArray& page) {
    return QString::fromUtf8(page).remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{2060}]")));
}

// The part of `page` from the opening of `start` to the first `end` after it ("" when absent).
QString between(const QString& page, const QString& start, const QString& end) {
    const qsizetype from = page.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = page.indexOf(end, from);
    return to < 0 ? QString() : page.mid(from, to - from);
}

QString sheet(const QString& page, const QString& type, const std::string& name) {
    return between(page, "data-type=\"" + type + "\" data-name=\"" + html(name) + "\"", "</section>");
}

// The cell of day and period, in the row of `row` when the table has named rows.
QString cell(const QString& sheetHtml, int day, int period, const std::string& row = {}) {
    const QString rows = row.empty() ? sheetHtml : between(sheetHtml, "<tr data-row=\"" + html(row) + "\"", "</tr>");
    return between(rows, QStringLiteral("<td data-day=\"%1\" data-period=\"%2\"").arg(day).arg(period), "</td>");
}

}  // namespace

class TestPrintPage : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

    TestResponse open(const QString& school, const QString& version) const {
        return m_backend.requestRaw("GET", "/PrintTimetableApp.aspx?schoolId=" + school + "&scheduleVersion=" + version,
                                    {}, {}, {}, {{"apikey", ""}, {"Authorization", ""}});
    }

private slots:
    void everyStoredSlotInItsCell() {
        const TestOwner o = m_backend.createOwner();
        const std::string school = str(o.schoolId);
        const auto insert = [&](const QString& table, const Json& rows) {
            const Json stored = insertRows(m_backend, o, table, rows);
            if (!stored.is_array())
                qFatal("insert into %s failed", qPrintable(table));
            return stored;
        };
        const QString phone = QStringLiteral("05%1").arg(QRandomGenerator::global()->bounded(10000000, 99999999));
        const Json teachers = insert("teachers", Json::array({
            {{"school_id", school}, {"name", "أحمد العتيبي"}, {"phone", str(phone)}, {"login_pin", "918273"}, {"display_order", 1}},
            {{"school_id", school}, {"name", "Sara Ali"}, {"phone", nullptr}, {"login_pin", nullptr}, {"display_order", 2}},
            {{"school_id", school}, {"name", "خالد <الحربي> & أبناؤه"}, {"phone", nullptr}, {"login_pin", nullptr}, {"display_order", 3}},
        }));
        const Json classes = insert("classes", Json::array({
            {{"school_id", school}, {"name", "1/أ"}, {"display_order", 1}},
            {{"school_id", school}, {"name", "10-B"}, {"display_order", 2}},
        }));
        const Json subjects = insert("subjects", Json::array({
            {{"school_id", school}, {"name", "الرياضيات"}, {"default_color", "#1976d2"}},
            {{"school_id", school}, {"name", "العلوم"}, {"default_color", "#2e7d32"}},
            {{"school_id", school}, {"name", "مادة النسخة الأولى"}, {"default_color", "#5d4037"}},
        }));
        const auto id = [](const Json& rows, int i) { return rows.at(i).at("id").get<std::string>(); };
        // A lesson of both classes with a partner who teaches all its blocks, one of one class, and one of
        // version 1 that the page of version 2 leaves out.
        const Json lessons = insert("lessons", Json::array({
            {{"school_id", school}, {"subject_id", id(subjects, 0)}, {"teacher_id", id(teachers, 0)},
             {"partner_teacher_id", id(teachers, 2)}, {"class_ids", {id(classes, 0), id(classes, 1)}},
             {"is_merged_classes", true}, {"schedule_version", 2}},
            {{"school_id", school}, {"subject_id", id(subjects, 1)}, {"teacher_id", id(teachers, 1)},
             {"partner_teacher_id", nullptr}, {"class_ids", {id(classes, 1)}}, {"is_merged_classes", false},
             {"schedule_version", 2}},
            {{"school_id", school}, {"subject_id", id(subjects, 2)}, {"teacher_id", id(teachers, 1)},
             {"partner_teacher_id", nullptr}, {"class_ids", {id(classes, 0)}}, {"is_merged_classes", false},
             {"schedule_version", 1}},
        }));
        struct Slot {
            int lesson, day, period;
        };
        const QList<Slot> placed = {{0, 0, 0}, {0, 2, 4}, {1, 0, 1}, {1, 4, 6}, {1, 1, 0}};
        Json slotRows = Json::array();
        for (const Slot& s : placed)
            slotRows.push_back({{"school_id", school}, {"lesson_id", id(lessons, s.lesson)}, {"day_index", s.day},
                                {"period_index", s.period}, {"schedule_version", 2}});
        slotRows.push_back({{"school_id", school}, {"lesson_id", id(lessons, 2)}, {"day_index", 3}, {"period_index", 3},
                            {"schedule_version", 1}});
        insert("schedule_slots", slotRows);
        const Json styles = {{"جدول الفصول", {{"titleColor", "#b71c1c"}, {"titleFont", "Cairo Bold"}, {"tableColored", false},
                                               {"cellHeight", 33}, {"tableSize", 13}}}};
        QCOMPARE(m_backend.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId, {{"report_style", styles}},
                                   o.accessToken).status,
                 204);

        const TestResponse r = open(o.schoolId, "2");
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("content-type").startsWith("text/html"));
        const QString page = withoutMarks(r.raw);
        QVERIFY(page.contains(QLatin1String("<html lang=\"ar\" dir=\"rtl\">")));

        const auto name = [](const Json& rows, int i) { return rows.at(i).at("name").get<std::string>(); };
        const QStringList days = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};
        const auto lessonTeachers = [&](int lesson) {
            return lesson == 0 ? std::vector<int>{0, 2} : std::vector<int>{1};
        };
        const auto lessonClasses = [&](int lesson) { return lesson == 0 ? std::vector<int>{0, 1} : std::vector<int>{1}; };
        int shownInClasses = 0;
        for (const Slot& s : placed) {
            const std::string subject = name(subjects, s.lesson);
            const std::string day = str(days[s.day]);
            for (int c : lessonClasses(s.lesson)) {
                ++shownInClasses;
                const QString inClass = cell(sheet(page, "جدول الفصول", name(classes, c)), s.day, s.period);
                QVERIFY2(inClass.contains(html(subject)), qPrintable(inClass));
                for (int t : lessonTeachers(s.lesson))
                    QVERIFY2(inClass.contains(html(name(teachers, t))), qPrintable(inClass));
                const QString daily = cell(sheet(page, "جدول الفصول اليومي", day), s.day, s.period, name(classes, c));
                QVERIFY2(daily.contains(html(subject)), qPrintable(daily));
            }
            for (int t : lessonTeachers(s.lesson)) {
                const std::string teacher = name(teachers, t);
                const QStringList inTeacher = {
                    cell(sheet(page, "جدول المعلمين", teacher), s.day, s.period),
                    cell(sheet(page, "الجدول العام - عرضي", {}), s.day, s.period, teacher),
                    cell(sheet(page, "الجدول العام - طولي", day), s.day, s.period, teacher),
                    cell(sheet(page, "جدول الأقسام", subject), s.day, s.period, teacher),
                };
                for (const QString& shown : inTeacher)
                    for (int c : lessonClasses(s.lesson))
                        QVERIFY2(shown.contains(html(name(classes, c))), qPrintable(QString::fromStdString(teacher) + " " + shown));
                QVERIFY2(inTeacher.first().contains(html(subject)), qPrintable(inTeacher.first()));
            }
        }
        // Nothing else in the classes' cells, and nothing of version 1.
        int slotsInClasses = 0;
        for (int c = 0; c < 2; ++c)
            slotsInClasses += sheet(page, "جدول الفصول", name(classes, c)).count(QLatin1String("<div class=\"slot\""));
        QCOMPARE(slotsInClasses, shownInClasses);
        QVERIFY(!page.contains(html(name(subjects, 2))));

        // Names only, every one escaped.
        QVERIFY(!page.contains(phone));
        QVERIFY(!page.contains(QLatin1String("918273")));
        QVERIFY(!page.contains(QStringLiteral("<الحربي>")));
        QVERIFY(page.contains(QStringLiteral("&lt;الحربي&gt; &amp; أبناؤه")));

        // The classes' timetable in its stored style, the other types in the default one.
        const QString classSheet = sheet(page, "جدول الفصول", name(classes, 0));
        QVERIFY(page.contains(QRegularExpression(R"(<section class="sheet t3" data-type="جدول الفصول")")));
        QVERIFY(page.contains(QRegularExpression(R"(<section class="sheet t6 colored" data-type="جدول المعلمين")")));
        QVERIFY(page.contains(QRegularExpression(R"(\.t3 \.title \{ font-family: "Cairo Bold"[^}]*color: #b71c1c;)")));
        QVERIFY(page.contains(QRegularExpression(R"(\.t3 td \{ font-family: "BoutrosNewsH1"[^}]*font-size: 13pt;)")));
        QVERIFY(page.contains(QLatin1String(".t3 td { height: 33pt; }")));
        QVERIFY(page.contains(QLatin1String(".t6 td { height: 25pt; }")));
        QVERIFY(!classSheet.contains(QLatin1String("background:")));
        QVERIFY(sheet(page, "جدول المعلمين", name(teachers, 0)).contains(QLatin1String("background:")));
        // The bundled fonts it falls back on are served beside it.
        QVERIFY(page.contains(QLatin1String("url(\"/print/fonts/cairo-all-700-normal.woff\")")));
    }

    // The server keeps a rendered page while nothing it shows has changed: every kind of change is seen on
    // the next opening.
    void aKeptPageShowsEveryChange_data() {
        QTest::addColumn<QString>("change");
        for (const char* change : {"teacher's name", "class's name", "subject's name", "subject's colour", "report style",
                                   "school's name", "principal", "lesson's teacher", "slot moved", "slot added",
                                   "work days", "periods", "teachers' order"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void aKeptPageShowsEveryChange() {
        QFETCH(QString, change);
        const TestOwner o = m_backend.createOwner();
        const std::string school = str(o.schoolId);
        const Json teachers = insertRows(m_backend, o, "teachers",
                                         Json::array({{{"school_id", school}, {"name", "أحمد"}, {"display_order", 1}},
                                                      {{"school_id", school}, {"name", "سعيد"}, {"display_order", 2}}}));
        const Json classes = insertRows(m_backend, o, "classes", {{"school_id", school}, {"name", "1ق2"}});
        const Json subjects = insertRows(m_backend, o, "subjects",
                                         {{"school_id", school}, {"name", "العلوم"}, {"default_color", "#1976d2"}});
        QVERIFY(teachers.is_array() && classes.is_array() && subjects.is_array());
        const auto id = [](const Json& rows, size_t i = 0) { return QString::fromStdString(rows.at(i).at("id").get<std::string>()); };
        const Json lessons = insertRows(m_backend, o, "lessons",
                                        {{"school_id", school}, {"subject_id", str(id(subjects))},
                                         {"teacher_id", str(id(teachers))}, {"class_ids", {str(id(classes))}}});
        QVERIFY(lessons.is_array());
        const Json placed = insertRows(m_backend, o, "schedule_slots",
                                      {{"school_id", school}, {"lesson_id", str(id(lessons))}, {"day_index", 0},
                                       {"period_index", 0}, {"schedule_version", 1}});
        QVERIFY(placed.is_array());
        if (change == "teachers' order") {
            // Both teachers on the page, each with a placed lesson of their own.
            const Json second = insertRows(m_backend, o, "lessons",
                                           {{"school_id", school}, {"subject_id", str(id(subjects))},
                                            {"teacher_id", str(id(teachers, 1))}, {"class_ids", {str(id(classes))}}});
            QVERIFY(second.is_array());
            QVERIFY(insertRows(m_backend, o, "schedule_slots",
                               {{"school_id", school}, {"lesson_id", str(id(second))}, {"day_index", 1},
                                {"period_index", 1}, {"schedule_version", 1}})
                        .is_array());
        }
        const auto page = [&] {
            const TestResponse r = open(o.schoolId, "1");
            if (r.status != 200)
                qWarning("the print page answered %d", r.status);
            return withoutMarks(r.raw);
        };
        const QString before = page();
        QCOMPARE(page(), before);  // kept, or rendered alike

        const auto patch = [&](const QString& table, const QString& rowId, const Json& values) {
            QCOMPARE(m_backend.request("PATCH", "/rest/v1/" + table + "?id=eq." + rowId, values, o.accessToken).status, 204);
        };
        QString shown;
        if (change == "teacher's name") {
            patch("teachers", id(teachers), {{"name", "أحمد الجديد"}});
            shown = "أحمد الجديد";
        } else if (change == "class's name") {
            patch("classes", id(classes), {{"name", "10-B"}});
            shown = "10-B";
        } else if (change == "subject's name") {
            patch("subjects", id(subjects), {{"name", "الكيمياء"}});
            shown = "الكيمياء";
        } else if (change == "subject's colour") {
            patch("subjects", id(subjects), {{"default_color", "#000080"}});
            shown = "background: #b3b3d9";  // the colour mixed with white
        } else if (change == "report style") {
            patch("schools", o.schoolId, {{"report_style", {{"جدول المعلمين", {{"titleColor", "#b71c1c"}}}}}});
            shown = "color: #b71c1c";
        } else if (change == "school's name") {
            patch("schools", o.schoolId, {{"name", "مدرسة النور"}});
            shown = "مدرسة النور";
        } else if (change == "principal") {
            patch("schools", o.schoolId, {{"principal_name", "مدير جديد"}});
            shown = "مدير المدرسة: <bdi>مدير جديد</bdi>";
        } else if (change == "lesson's teacher") {
            patch("lessons", id(lessons), {{"teacher_id", str(id(teachers, 1))}});
            shown = "data-name=\"سعيد\"";
        } else if (change == "slot moved") {
            patch("schedule_slots", id(placed), {{"day_index", 3}});
            shown = "<td data-day=\"3\" data-period=\"0\" style=\"background";
        } else if (change == "slot added") {
            insertRows(m_backend, o, "schedule_slots",
                       {{"school_id", school}, {"lesson_id", str(id(lessons))}, {"day_index", 4}, {"period_index", 5},
                        {"schedule_version", 1}});
            shown = "<td data-day=\"4\" data-period=\"5\" style=\"background";
        } else if (change == "work days") {
            patch("schools", o.schoolId, {{"work_days", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء"}}});
            shown = "data-row=\"الخميس\"";
            // A day gone from the week: the page no longer shows it.
            QVERIFY2(before.contains(shown), qPrintable(shown));
            const QString after = page();
            QVERIFY2(!after.contains(shown), qPrintable(shown));
            return;
        } else if (change == "periods") {
            patch("schools", o.schoolId, {{"periods_count", 8}});
            shown = "data-period=\"7\"";
        } else if (change == "teachers' order") {
            patch("teachers", id(teachers), {{"display_order", 3}});
            // The rows of the teachers' timetable in their new order: سعيد first.
            const auto saeedFirst = [](const QString& p) {
                const qsizetype saeed = p.indexOf(QStringLiteral("<tr data-row=\"سعيد\""));
                const qsizetype ahmad = p.indexOf(QStringLiteral("<tr data-row=\"أحمد\""));
                return saeed >= 0 && ahmad >= 0 && saeed < ahmad;
            };
            QVERIFY(!saeedFirst(before));
            QVERIFY2(saeedFirst(page()), "the teachers' rows kept their old order");
            return;
        }
        QVERIFY2(!before.contains(shown), qPrintable(shown));
        const QString after = page();
        QVERIFY2(after.contains(shown), qPrintable(shown));
    }

    // The page reads on connections of its own, never on those the sign-ins and the server's own work take:
    // every statement of the page the database saw came from them.
    void thePageReadsOnItsOwnConnections() {
        const TestOwner o = m_backend.createOwner();
        makeTimetable(m_backend, o, 1);
        QCOMPARE(open(o.schoolId, "1").status, 200);
        TestSql sql(m_backend);
        const auto sessions = [&](const QString& where) {
            return sql.value("select count(*) from pg_stat_activity where pid <> pg_backend_pid() and "
                             "query like '%hashtextextended(x::text, 0)%' and " + where).toInt();
        };
        QVERIFY(sessions("application_name = 'tavro-print-page'") >= 1);
        QCOMPARE(sessions("application_name is distinct from 'tavro-print-page'"), 0);
    }

    // Every font the page names is served beside it, the class-name font (Baloo Bhaijaan) included.
    void everyFontThePageNamesIsServed() {
        const TestOwner o = m_backend.createOwner();
        makeTimetable(m_backend, o, 1);
        const Json styles = {{"جدول الفصول", {{"tableFont", "Baloo Bhaijaan 2"}, {"titleFont", "Cairo Bold"}}}};
        QCOMPARE(m_backend.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId, {{"report_style", styles}},
                                   o.accessToken).status,
                 204);
        const TestResponse r = open(o.schoolId, "1");
        QCOMPARE(r.status, 200);
        const QString page = QString::fromUtf8(r.raw);
        QVERIFY(page.contains(QLatin1String("url(\"/print/fonts/BalooBhaijaan2_700Bold.ttf\")")));
        QSet<QString> fonts;
        for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("url\\(\"(/print/fonts/[^\"]+)\"\\)")).globalMatch(page))
            fonts.insert(m.captured(1));
        QVERIFY(fonts.size() >= 4);
        for (const QString& font : fonts) {
            const TestResponse f = m_backend.requestRaw("GET", font, {}, {}, {}, {{"apikey", ""}, {"Authorization", ""}});
            QVERIFY2(f.status == 200 && f.raw.size() > 10000, qPrintable(font + " " + QString::number(f.status)));
            QVERIFY(f.header("content-type").startsWith("font/"));
        }
        // Nothing else is read from the fonts' folder or beside it.
        for (const char* other : {"jwt_secret", "baloo-bhaijaan-2-arabic-700-normal.woff2", "BalooBhaijaan2_700Bold.ttfx"})
            QCOMPARE(m_backend.requestRaw("GET", "/print/fonts/" + QString::fromLatin1(other), {}, {}, {}, {{"apikey", ""}}).status, 404);
    }

    void schoolOrVersionThatCannotBeShown_data() {
        QTest::addColumn<bool>("ownSchool");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("heading");
        QTest::newRow("unknown school") << false << QUuid::createUuid().toString(QUuid::WithoutBraces) << "1" << 404
                                        << "المدرسة غير موجودة";
        QTest::newRow("not an id") << false << "x'--" << "1" << 404 << "المدرسة غير موجودة";
        QTest::newRow("version 4") << true << "" << "4" << 400 << "رقم النسخة غير صحيح";
        QTest::newRow("no version") << true << "" << "" << 400 << "رقم النسخة غير صحيح";
        QTest::newRow("version with no slots") << true << "" << "3" << 200 << "لا يوجد جدول في النسخة 3";
    }

    void schoolOrVersionThatCannotBeShown() {
        QFETCH(bool, ownSchool);
        QFETCH(QString, school);
        QFETCH(QString, version);
        QFETCH(int, status);
        QFETCH(QString, heading);
        if (ownSchool)
            school = m_backend.createOwner().schoolId;
        const TestResponse r = open(school, version);
        QCOMPARE(r.status, status);
        QVERIFY(r.header("content-type").startsWith("text/html"));
        QVERIFY2(QString::fromUtf8(r.raw).contains("<h1>" + heading + "</h1>"), r.raw.constData());
    }
};

TAVRO_TEST_MAIN(TestPrintPage)
#include "test_print_page.moc"
