// The local report page's PDF reads as the application does: Arabic, right to left, every posted row in
// the report's columns, the posted values shown as text whatever they hold.

#include "rest_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include "pdf_words.h"
#include "test_main.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

struct Pdf {
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;

    explicit Pdf(const QByteArray& raw) : bytes(raw), buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }

    QString text() {
        QString all;
        for (int page = 0; page < document.pageCount(); ++page)
            all += document.getAllText(page).text() + QLatin1Char('\n');
        return all;
    }
};

// The text poppler's pdftotext reads from a PDF, in UTF-8.
QString pdftotext(const QByteArray& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", "-", "-"});
    if (!p.waitForStarted(30000))
        qFatal("pdftotext did not start (poppler-utils is installed by scripts/setup)");
    p.write(pdf);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestReportPage : public QObject {
    Q_OBJECT

    TestResponse post(const TestBackend& b, const QString& action, const Json& document,
                      const QString& school = QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        return b.requestRaw("POST", "/absencesreport.aspx?schoolId=" + school + "&action=" + action,
                            QByteArray::fromStdString(document.dump()), "application/json; charset=utf-8", {},
                            {{"apikey", ""}, {"Authorization", ""}});
    }

private slots:
    void reportIsArabicFromTheRight() {
        TestBackend b = TestBackend::fromEnv();
        const auto document = [](const std::string& date) {
            return Json{{"header", {{"school_name", "مدرسة الفلاح"}, {"print_date", date}}},
                        {"absences", Json::array({{{"teacher_name", "1"}}, {{"teacher_name", "2"}}, {{"teacher_name", "3"}}})}};
        };
        // A date that is PDF syntax stays text: no operator of its own reaches the page.
        const TestResponse hostile = post(b, "absences", document("2026-03-08) Tj (x"));
        QCOMPARE(hostile.status, 200);
        QVERIFY(!hostile.raw.contains("Tj (x"));

        const TestResponse r = post(b, "absences", document("2026-03-08"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.raw.startsWith("%PDF"));
        // The document says it is Arabic and read from the right.
        QVERIFY(r.raw.contains("/Lang (ar)"));
        QVERIFY(r.raw.contains("/Direction /R2L"));

        Pdf pdf(r.raw);
        QCOMPARE(pdf.document.status(), QPdfDocument::Status::Ready);
        QCOMPARE(pdf.document.pageCount(), 1);
        const QString text = pdf.text();
        for (const QString& words : {QStringLiteral("تقرير غياب المعلمين"), QStringLiteral("مدرسة الفلاح")})
            QVERIFY2(text.contains(words), qPrintable(text));
        // The date's numbers as posted (readers differ in the order they give the number runs of an Arabic line).
        for (const char* number : {"2026", "03", "08"})
            QVERIFY2(text.contains(QLatin1String(number)), qPrintable(text));

        // The lines are set from the right margin: the school's name, the title and the table end there.
        const QImage page = pdf.document.render(0, QSize(595, 842)).convertToFormat(QImage::Format_ARGB32);
        int right = -1;
        for (int y = 0; y < page.height() / 3; ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qAlpha(page.pixel(x, y)) > 128 && qGray(page.pixel(x, y)) < 128)
                    right = std::max(right, x);
        QVERIFY2(right > 550 && right < 565, qPrintable(QString::number(right)));
    }

    // A day of many absences: every row on the pages, each value in its row's line, the columns read from the
    // right in the order the rows hold their keys; the header row on every page.
    void everyRowInItsColumns() {
        TestBackend b = TestBackend::fromEnv();
        const QStringList first = {"أحمد", "خالد", "سعد", "فهد", "ناصر", "يوسف", "ماجد", "عمر"};
        const QStringList last = {"العتيبي", "الحربي", "الغامدي", "الشهري", "القحطاني", "الدوسري"};
        const QStringList subjects = {"الرياضيات", "العلوم", "الفيزياء", "الكيمياء", "التاريخ"};
        Json rows = Json::array();
        for (int i = 0; i < first.size() * last.size(); ++i)
            rows.push_back({{"teacher_name", str(first[i % first.size()] + " " + last[i / first.size()])},
                            {"teacher_specialization", str(subjects[i % subjects.size()])},
                            {"absence_date", "2026-03-08"},
                            {"absence_type", i % 2 ? "كامل" : "جزئي"},
                            {"affected_periods", i % 2 ? "" : str("الحصة " + QString::number(i % 7 + 1))},
                            {"reason", i % 3 ? "مرض" : "موعد"},
                            {"status", i % 4 ? "مؤكد" : "مخطط"}});
        // A Latin name, and a reason that takes several lines of its cell.
        rows[1]["teacher_name"] = "Sara Ali-Hassan";
        const std::string longReason = "مراجعة مستشفى الملك فهد التخصصي في مدينة الرياض لإجراء فحوص دورية مطلوبة";
        rows[2]["reason"] = longReason;
        const TestResponse r = post(b, "absences", {{"header", {{"school_name", "مدرسة الفلاح"}, {"print_date", "2026-03-08"}}},
                                                    {"absences", rows}});
        QCOMPARE(r.status, 200);
        Pdf pdf(r.raw);
        QCOMPARE(pdf.document.status(), QPdfDocument::Status::Ready);
        QVERIFY2(pdf.document.pageCount() >= 2, qPrintable(QString::number(pdf.document.pageCount())));
        const QString text = pdf.text();
        QCOMPARE(text.count(QStringLiteral("اسم المعلم")), pdf.document.pageCount());
        QVERIFY2(text.indexOf(QStringLiteral("اسم المعلم")) < text.indexOf(QStringLiteral("التخصص")) &&
                     text.indexOf(QStringLiteral("التخصص")) < text.indexOf(QStringLiteral("الحالة")),
                 qPrintable(text));

        const QStringList lines = text.split(QLatin1Char('\n'));
        for (size_t i = 0; i < rows.size(); ++i) {
            const Json& row = rows[i];
            const QString name = QString::fromStdString(row["teacher_name"].get<std::string>());
            if (i == 1 || i == 2) {
                // Wrapped in their cells: each word of every value on the page (the Latin one in whichever
                // order the reader gives a Latin run of an Arabic line).
                for (const auto& [key, value] : row.items())
                    for (const QString& word : QString::fromStdString(value.get<std::string>()).split(QRegularExpression("[ -]"), Qt::SkipEmptyParts))
                        QVERIFY2(text.contains(word), qPrintable(word + "\n" + text));
                continue;
            }
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(name); });
            QVERIFY2(line != lines.end(), qPrintable(name + "\n" + text));
            // The values in the order of their columns from the right; numbers only as present, since readers
            // give the number runs of an Arabic line in either order.
            qsizetype at = line->indexOf(name);
            for (const char* key : {"teacher_specialization", "absence_type", "reason", "status"}) {
                const QString value = QString::fromStdString(row[key].get<std::string>());
                const qsizetype found = line->indexOf(value, at + 1);
                QVERIFY2(found > at, qPrintable(value + " after " + name + " in: " + *line));
                at = found;
            }
            for (const char* number : {"2026", "03", "08"})
                QVERIFY2(line->contains(QLatin1String(number)), qPrintable(*line));
            if (const std::string periods = row["affected_periods"].get<std::string>(); !periods.empty())
                QVERIFY2(line->contains(QString::fromStdString(periods).split(QLatin1Char(' ')).last()), qPrintable(*line));
        }
    }

    // The largest day of each of the application's reports, the most rows a report takes (1,000) with long
    // names, posted without a key as the application posts it (its body well past 64 kB): every row drawn,
    // each of its values in its column.
    void aRealDayOfEachKindIsDrawnWhole() {
        TestBackend b = TestBackend::fromEnv();
        // A word of each column, none of them in a heading or another word.
        const QStringList words = {"أحمد", "كيمياء", "صباحي", "كامل", "ثالثة", "مرض", "مؤكد",
                                   "خالد", "فيزياء", "سادسة", "جبر", "سعد", "منتهي"};
        const std::map<std::string, std::vector<std::string>> kinds = {
            {"absences", {"teacher_name", "teacher_specialization", "absence_date", "absence_type", "affected_periods",
                          "reason", "status"}},
            {"substitutes", {"substitute_teacher_name", "substitute_teacher_specialization", "absent_teacher_name",
                             "day", "period", "class_name", "subject_name", "date", "status"}},
            {"swaps", {"first_teacher_name", "first_day", "first_period", "first_class_name", "first_subject_name",
                       "second_teacher_name", "second_day", "second_period", "second_class_name",
                       "second_subject_name", "date", "reason", "status"}},
        };
        for (const auto& [kind, keys] : kinds) {
            Json row = Json::object();
            for (size_t k = 0; k < keys.size(); ++k)
                row[keys[k]] = str(words[qsizetype(k)] + QStringLiteral(" بن عبد الرحمن الغامدي"));
            Json document = {{"header", {{"school_name", "مدرسة الفلاح"}, {"print_date", "2026-03-08"}}},
                             {kind, Json::array()}};
            for (int i = 0; i < 1000; ++i)
                document[kind].push_back(row);
            const size_t rows = document[kind].size();
            QVERIFY2(document.dump().size() > (256u << 10), qPrintable(QString::number(document.dump().size())));
            const TestResponse r = post(b, QString::fromStdString(kind), document);
            QCOMPARE(r.status, 200);
            Pdf pdf(r.raw);
            QCOMPARE(pdf.document.status(), QPdfDocument::Status::Ready);
            const QString text = pdf.text();
            for (size_t k = 0; k < keys.size(); ++k)
                QVERIFY2(text.count(words[qsizetype(k)]) == qsizetype(rows),
                         qPrintable(QString::fromStdString(kind + " " + keys[k]) + ": " +
                                    QString::number(text.count(words[qsizetype(k)])) + " of " + QString::number(rows)));
        }
    }

    // A name typed in Latin first, then Arabic, then a Latin word led by a digit, reads from the left as typed,
    // in its cell and after the principal's label of an Arabic line; a class of an Arabic word and a Latin one
    // led by digits keeps "10/A-2" whole and in order.
    void namesReadAsTyped() {
        TestBackend b = TestBackend::fromEnv();
        const std::string mixed = "Sara O'Neil سارة 3rd-grade X-1";
        const Json row = {{"substitute_teacher_name", mixed}, {"substitute_teacher_specialization", "العلوم"},
                          {"absent_teacher_name", "خالد"}, {"day", "الأحد"}, {"period", "2"},
                          {"class_name", "ليلى 10/A-2"}, {"subject_name", "Science-2"}, {"date", "2026-03-08"},
                          {"status", "مؤكد"}};
        const TestResponse r = post(b, "substitutes",
                                    {{"header", {{"school_name", "مدرسة الفلاح"}, {"principal_name", mixed}, {"print_date", "2026-03-08"}}},
                                     {"substitutes", Json::array({row})}});
        QCOMPARE(r.status, 200);
        const QList<PlacedWord> words = placedWords(r.raw);
        QString all;
        for (const PlacedWord& w : words)
            all += w.text + QLatin1Char(' ');
        const QStringList typed = {"Sara", "O'Neil", "سارة", "3rd-grade", "X-1"};
        // Each line holding the name: its words from the left in the order typed.
        int lines = 0;
        for (const PlacedWord& third : words) {
            if (third.text != QLatin1String("3rd-grade"))
                continue;
            ++lines;
            QList<double> xs;
            for (const QString& piece : typed) {
                QString reversed = piece;
                std::reverse(reversed.begin(), reversed.end());
                const auto found = std::find_if(words.begin(), words.end(), [&](const PlacedWord& w) {
                    return std::abs(w.y - third.y) < 2 && (w.text == piece || w.text == reversed);
                });
                QVERIFY2(found != words.end(), qPrintable(piece + " beside 3rd-grade in: " + all));
                xs << found->x;
            }
            QVERIFY2(std::is_sorted(xs.begin(), xs.end()), qPrintable(all));
        }
        QCOMPARE(lines, 2);  // the cell and the principal's line
        QVERIFY2(std::any_of(words.begin(), words.end(), [](const PlacedWord& w) { return w.text == "10/A-2"; }),
                 qPrintable(all));
        QVERIFY2(std::any_of(words.begin(), words.end(), [](const PlacedWord& w) { return w.text == "2026-03-08"; }),
                 qPrintable(all));
    }

    // Names of a school in the scripts its names may hold besides Arabic (accented Latin, Greek, Cyrillic) read
    // back from the PDF as they were posted, none of their letters lost to "?".
    void namesInEveryScriptReadBack() {
        TestBackend b = TestBackend::fromEnv();
        const QStringList names = {"Γυμνάσιο", "Αθηνών", "Πλη/Τεχ", "Β1", "Иванов", "Пётр", "Łukasz", "Żółć",
                                   "José", "Müller", "Ærøskøbing", "Şükrü"};
        Json row = {{"first_teacher_name", "Łukasz Żółć"}, {"first_day", "Δευτέρα"}, {"first_period", "2"},
                    {"first_class_name", "Β1"}, {"first_subject_name", "Πλη/Τεχ"},
                    {"second_teacher_name", "Иванов Пётр"}, {"second_day", "José"}, {"second_period", "3"},
                    {"second_class_name", "Müller"}, {"second_subject_name", "Ærøskøbing"},
                    {"date", "2026-03-08"}, {"reason", "Şükrü"}, {"status", "مؤكد"}};
        const Json document = {{"header", {{"school_name", "Γυμνάσιο Αθηνών"}, {"print_date", "2026-03-08"}}},
                               {"swaps", Json::array({row})}};
        const TestResponse r = post(b, "swaps", document);
        QCOMPARE(r.status, 200);
        const QString text = pdftotext(r.raw);
        QVERIFY2(!text.contains(QLatin1Char('?')), qPrintable(text));
        for (const QString& name : names)
            QVERIFY2(text.contains(name), qPrintable(name + " in:\n" + text));
        QVERIFY2(text.contains(QStringLiteral("تقرير تبديل الحصص")), qPrintable(text));
    }

    // Anyone may post: a document shaped to cost the most (a row of a thousand keys, then thousands of
    // empty rows; before, 25 kB of it took 13 s and left the server at 1.4 GB) is refused before anything is
    // drawn, and so is one past a report's rows or a row's values. A value under a key of no column is
    // not drawn. The page still draws a real report after them.
    void strangersDocumentsAreBounded() {
        TestBackend b = TestBackend::fromEnv();
        const auto document = [](const Json& rows) {
            return Json{{"header", {{"print_date", "2026-03-08"}}}, {"substitutes", rows}};
        };
        Json wide = Json::object();
        for (int k = 0; k < 1000; ++k)
            wide["k" + std::to_string(k)] = "v";
        Json shaped = Json::array({wide});
        for (int i = 0; i < 5000; ++i)
            shaped.push_back(Json::object());
        const Json oneRow = {{"substitute_teacher_name", "أحمد"}};
        Json atTheBound = Json::array(), pastTheBound = Json::array();
        for (int i = 0; i < 1000; ++i)
            atTheBound.push_back(oneRow);
        pastTheBound = atTheBound;
        pastTheBound.push_back(oneRow);
        Json manyValues = oneRow;
        for (int k = 0; k < 32; ++k)
            manyValues["k" + std::to_string(k)] = "v";

        // Few rows whose values each fill a cell (400 characters): a page a row, ten times the PDF of a busy
        // day's report, from a body within the page's bound.
        Json fullCells = Json::array();
        for (int i = 0; i < 270; ++i) {
            Json row = Json::object();
            for (const char* key : {"substitute_teacher_name", "substitute_teacher_specialization", "absent_teacher_name",
                                    "day", "period", "class_name", "subject_name", "date", "status"})
                row[key] = std::string(400, 'x');
            fullCells.push_back(row);
        }

        struct Case {
            const char* what;
            Json rows;
            int status;
            const char* said;
        };
        const std::vector<Case> cases = {
            {"a row of 1,000 keys, then 5,000 empty rows", shaped, 413, "row"},
            {"1,001 rows", pastTheBound, 413, "row"},
            {"a row of 33 values", Json::array({manyValues}), 413, "row"},
            {"a row that is no object", Json::array({oneRow, "أحمد"}), 400, "row"},
            {"270 rows of cells of 400 characters", fullCells, 413, "pages"},
            {"1,000 rows", atTheBound, 200, ""},
        };
        for (const Case& c : cases) {
            const QString school = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const TestResponse r = post(b, "substitutes", document(c.rows), school);
            QVERIFY2(r.status == c.status, qPrintable(QString(c.what) + ": " + QString::number(r.status)));
            if (c.status != 200) {
                QVERIFY2(r.body.value("error", "").find(c.said) != std::string::npos, c.what);
                // Nothing of it was drawn or kept.
                QCOMPARE(b.request("GET", "/test/v1/report-page?school_id=" + school).body.size(), size_t(0));
            }
        }

        // Values under other keys take no column of their own.
        Json mixed = oneRow;
        mixed["stranger_key"] = "غريب";
        const TestResponse r = post(b, "substitutes", document(Json::array({mixed})));
        QCOMPARE(r.status, 200);
        Pdf pdf(r.raw);
        const QString text = pdf.text();
        QVERIFY2(text.contains(QStringLiteral("أحمد")) && text.contains(QStringLiteral("المعلم البديل")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("غريب")) && !text.contains(QStringLiteral("stranger_key")), qPrintable(text));
    }

    // The reports drawn here (megabytes of the largest days) fill most of what the shared server keeps, and a
    // store full of reports younger than ten minutes keeps no further one: they are made that old, so that
    // the later tests' reports take their room.
    void cleanupTestCase() {
        QCOMPARE(TestBackend::fromEnv().request("POST", "/test/v1/report-page/state", {{"advance_seconds", 600}}).status,
                 200);
    }
};

TAVRO_TEST_MAIN(TestReportPage)
#include "test_report_page.moc"
