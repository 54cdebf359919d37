/*
 * Tests how School reads a stored row with fromJson and writes it back with toJson. A row holding
 * only id and an empty name must equal defaultSchool for that id. The data-driven cases check only
 * the keys listed in an expected row against the written output, so each case covers just the
 * columns it concerns. Rows with a wrong type or a missing required field must throw FormatError.
 * A final test checks the exact written key order and that a written row, with its id added back,
 * reads to an equal School.
 */
#include "data/models/school.h"

#include "test_main.h"

namespace {
// Rows are written with ' for " to keep them readable.
Json J(QByteArray text) { return json::parse(text.replace('\'', '"')); }
}  // namespace

class TestSchool : public QObject {
    Q_OBJECT
private slots:
    void minimalRowIsTheDefaultSchool()
    {
        // An empty name is accepted. Every column other than id and name is absent, so each field
        // falls back to its default and the whole value must equal defaultSchool("s1").
        const School s = School::fromJson(J("{'id': 's1', 'name': ''}"));
        QCOMPARE(s, School::defaultSchool(QStringLiteral("s1")));
        QCOMPARE(s.periodsCount, 7);
        QCOMPARE(s.breaksCount, 0);
        QCOMPARE(s.workDays, (QStringList{"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}));
        QCOMPARE(s.activeScheduleVersion, 1);
        QVERIFY(s.showTeacherScheduleInApp);
        QCOMPARE(s.brandingColor, QStringLiteral("#0056b3"));
        QCOMPARE(s.educationalStage, QStringLiteral("ثانوي"));
        // Absent optional columns leave these three fields unset rather than filled with a
        // default.
        QVERIFY(!s.logoUrl && !s.stateLogoUrl && !s.scheduleVersionsConfig);
    }

    // Each row is read and compared through the keys of its written form it is about.
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QByteArray>("expected");
        // An empty list is kept as it is, while null in the next row is replaced by the five
        // default days.
        QTest::addRow("empty work days stay empty")
            << QByteArray("{'id':'s','name':'n','work_days':[]}") << QByteArray("{'work_days':[]}");
        QTest::addRow("null work days take the default")
            << QByteArray("{'id':'s','name':'n','work_days':null}")
            << QByteArray("{'work_days':['الأحد','الاثنين','الثلاثاء','الأربعاء','الخميس']}");
        // Elements that are not text are turned into their text form: 3 becomes '3', 2.0 becomes
        // '2' and true becomes 'true'.
        QTest::addRow("work days as text forms")
            << QByteArray("{'id':'s','name':'n','work_days':['السبت',3,2.0,true]}")
            << QByteArray("{'work_days':['السبت','3','2','true']}");
        QTest::addRow("show in app null is true")
            << QByteArray("{'id':'s','name':'n','show_teacher_schedule_in_app':null}")
            << QByteArray("{'show_teacher_schedule_in_app':true}");
        QTest::addRow("show in app false")
            << QByteArray("{'id':'s','name':'n','show_teacher_schedule_in_app':false}")
            << QByteArray("{'show_teacher_schedule_in_app':false}");
        // The dumped text must match, so the keys must come out in stored order ('2' before '1'),
        // not sorted.
        QTest::addRow("timings keep stored order")
            << QByteArray("{'id':'s','name':'n','periods_timings':{'2':'08:45','1':'08:00'},'breaks_timings':{'b':'x','a':'y'}}")
            << QByteArray("{'periods_timings':{'2':'08:45','1':'08:00'},'breaks_timings':{'b':'x','a':'y'}}");
        // Null in these columns is read as the default instead of being refused; a null principal
        // name becomes empty text.
        QTest::addRow("null columns take defaults")
            << QByteArray("{'id':'s','name':'n','principal_name':null,'periods_count':null,'branding_color':null,'breaks_after_periods':null,'educational_stage':null}")
            << QByteArray("{'principal_name':'','periods_count':7,'branding_color':'#0056b3','breaks_after_periods':[],'educational_stage':'ثانوي'}");
        // state_logo_url is missing from the row but is still written, as null.
        QTest::addRow("stored values")
            << QByteArray("{'id':'s','name':'n','logo_url':'http://l','periods_count':8,'breaks_count':2,'breaks_after_periods':[2,5],'active_schedule_version':3}")
            << QByteArray("{'name':'n','logo_url':'http://l','state_logo_url':null,'periods_count':8,'breaks_count':2,'breaks_after_periods':[2,5],'active_schedule_version':3}");
    }
    void fromJson()
    {
        QFETCH(QByteArray, row);
        QFETCH(QByteArray, expected);
        // The row is read and written back, and only the expected keys are compared. at() throws
        // if the written row lacks one of them, which fails the test.
        const Json written = School::fromJson(J(row)).toJson();
        const Json want = J(expected);
        // Comparing dumped text makes 2 and 2.0, and any difference in key order, count as a
        // mismatch.
        for (auto it = want.begin(); it != want.end(); ++it)
            QCOMPARE(QString::fromStdString(written.at(it.key()).dump()), QString::fromStdString(it.value().dump()));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addRow("not an object") << QByteArray("[1]");
        QTest::addRow("no id") << QByteArray("{'name':'n'}");
        // A numeric id is refused here, although Teacher turns a numeric id into text.
        QTest::addRow("numeric id") << QByteArray("{'id':5,'name':'n'}");
        QTest::addRow("no name") << QByteArray("{'id':'s'}");
        // Null name is refused, while the empty name in the first test is accepted.
        QTest::addRow("null name") << QByteArray("{'id':'s','name':null}");
        QTest::addRow("number among timings") << QByteArray("{'id':'s','name':'n','periods_timings':{'1':'08:00','2':5}}");
        QTest::addRow("timings as a list") << QByteArray("{'id':'s','name':'n','breaks_timings':['08:00']}");
        // Break positions must be numbers; text '2' is refused, even though work days turn numbers
        // into text.
        QTest::addRow("break after a text period") << QByteArray("{'id':'s','name':'n','breaks_after_periods':['2']}");
        QTest::addRow("work days as text") << QByteArray("{'id':'s','name':'n','work_days':'الأحد'}");
        QTest::addRow("periods count as text") << QByteArray("{'id':'s','name':'n','periods_count':'7'}");
        // Only whole numbers are accepted, so 7.5 is refused, not rounded.
        QTest::addRow("periods count as fraction") << QByteArray("{'id':'s','name':'n','periods_count':7.5}");
        QTest::addRow("version as text") << QByteArray("{'id':'s','name':'n','active_schedule_version':'2'}");
        QTest::addRow("show in app as text") << QByteArray("{'id':'s','name':'n','show_teacher_schedule_in_app':'true'}");
        QTest::addRow("versions config as a list") << QByteArray("{'id':'s','name':'n','schedule_versions_config':[1]}");
        QTest::addRow("logo as number") << QByteArray("{'id':'s','name':'n','logo_url':1}");
    }
    void refusals()
    {
        QFETCH(QByteArray, row);
        QVERIFY_THROWS_EXCEPTION(FormatError, School::fromJson(J(row)));
    }

    void toJsonKeysAndRoundTrip()
    {
        // The full row also carries owner_id and report_style, which are read without error but
        // never written back.
        const Json row = J("{'id':'s1','name':'مدرسة','logo_url':null,'state_logo_url':'http://s',"
                "'principal_name':'p','vice_principal_name':'v','district_name':'d','educational_stage':'متوسط',"
                "'work_days':['الأحد','الاثنين'],'periods_count':6,'branding_color':'#112233',"
                "'periods_timings':{'1':'07:00'},'breaks_count':1,'breaks_timings':{'1':'09:00'},"
                "'breaks_after_periods':[3],'active_schedule_version':2,'show_teacher_schedule_in_app':false,"
                "'schedule_versions_config':{'2':{'periods_count':6}},'owner_id':'o','report_style':{}}");
        const School s = School::fromJson(row);
        // The versions config is kept as the raw Json object it was stored as.
        QVERIFY(*s.scheduleVersionsConfig == J("{'2':{'periods_count':6}}"));

        const Json out = s.toJson();
        QStringList keys;
        for (auto it = out.begin(); it != out.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The exact order of the written keys. id, owner_id, report_style and
        // schedule_versions_config are not among them.
        QCOMPARE(keys, (QStringList{"name", "logo_url", "state_logo_url", "principal_name", "vice_principal_name",
                                    "district_name", "educational_stage", "work_days", "periods_count",
                                    "branding_color", "periods_timings", "breaks_count", "breaks_timings",
                                    "breaks_after_periods", "active_schedule_version",
                                    "show_teacher_schedule_in_app"}));
        // A null logo is written as an explicit null rather than left out.
        QVERIFY(out.at("logo_url").is_null());

        Json back = out;
        // toJson leaves out id, and a row without id is refused, so the id has to be put back
        // before reading again.
        back["id"] = "s1";
        School again = School::fromJson(back);
        // The versions config is not written, so it is copied over before the two values are
        // compared.
        again.scheduleVersionsConfig = s.scheduleVersionsConfig;
        QCOMPARE(again, s);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestSchool)
#include "test_models_school.moc"
