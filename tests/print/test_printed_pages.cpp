// The print page as a browser lays it out and prints it (headless Chromium, as scripts/setup installs it):
// every text of every cell stays inside its cell, set smaller before it wraps, in the wide tables of a
// school with the long and mixed names of imported schools, and no word is broken; names read as typed; and
// no printed page holds only a title, only a footer or a last row or two of its table.
#include "../server/rest_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "test_main.h"

namespace {

const QStringList kWeek = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"};

// Measures, once the page's fonts are in, every text of every cell against its cell: the texts that cross
// its left or right border, those that wrap while set above the smallest size, those set below it whose
// longest word would have fitted the cell well at it, and the smallest size used. The result goes into the
// body's data-fit attribute, which --dump-dom prints.
const char* kMeasure = R"js(
document.fonts.ready.then(() => {
  const over = [], wrapped = [], tooSmall = [];
  let texts = 0, smallest = 1e9;
  for (const cell of document.querySelectorAll('.sheet td, .sheet th')) {
    const box = cell.getBoundingClientRect();
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      if (!n.textContent.trim()) continue;
      ++texts;
      const range = document.createRange();
      range.selectNodeContents(n);
      const rects = [...range.getClientRects()].filter(r => r.width > 0);
      const size = parseFloat(getComputedStyle(n.parentElement).fontSize);
      smallest = Math.min(smallest, size);
      if (rects.some(r => r.left < box.left - 0.5 || r.right > box.right + 0.5))
        over.push(n.textContent + ' ' + size.toFixed(1) + 'px in ' + box.width.toFixed(1) + 'px');
      if (new Set(rects.map(r => Math.round(r.top))).size > 1 && size > SMALLEST_PX + 0.05)
        wrapped.push(n.textContent + ' ' + size.toFixed(1) + 'px in ' + box.width.toFixed(1) + 'px');
      if (size < SMALLEST_PX - 0.05) {
        let widest = 0;
        for (const m of n.textContent.matchAll(/\S+/g)) {
          const word = document.createRange();
          word.setStart(n, m.index);
          word.setEnd(n, m.index + m[0].length);
          widest = Math.max(widest, word.getBoundingClientRect().width);
        }
        if (widest * SMALLEST_PX / size < box.width * 0.75)
          tooSmall.push(n.textContent + ' ' + size.toFixed(1) + 'px in ' + box.width.toFixed(1) + 'px');
      }
    }
  }
  document.body.setAttribute('data-fit', JSON.stringify({texts, smallest, over, wrapped, tooSmall}));
});
)js";

// Where the browser draws each of the given pieces of the first text of the general table's cell of day 0,
// period 0: the middle of the piece's first (or, with a "+", last) character, as {x, y} in data-order.
const char* kOrder = R"js(
document.fonts.ready.then(() => {
  const td = document.querySelector('section.sheet[data-type="الجدول العام - طولي"] td[data-day="0"][data-period="0"]');
  const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (node && !node.textContent.trim()) node = walker.nextNode();
  const text = node.textContent, out = {};
  for (const piece of PIECES) {
    const last = piece.startsWith('+'), word = last ? piece.slice(1) : piece;
    const i = text.indexOf(word) + (last ? word.length - 1 : 0), range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const r = range.getBoundingClientRect();
    out[piece] = {x: r.left + r.width / 2, y: Math.round(r.top + r.height / 2)};
  }
  document.body.setAttribute('data-order', JSON.stringify(out));
});
)js";

// Every word of every cell's text, once the page's fonts are in: those the browser broke over two lines,
// and those that cross their cell's left or right border. The result goes into the body's data-words.
const char* kWords = R"js(
document.fonts.ready.then(() => {
  const broken = [], over = [];
  let words = 0;
  for (const cell of document.querySelectorAll('.sheet td, .sheet th')) {
    const box = cell.getBoundingClientRect();
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      for (const m of n.textContent.matchAll(/\S+/g)) {
        ++words;
        const range = document.createRange();
        range.setStart(n, m.index);
        range.setEnd(n, m.index + m[0].length);
        const rects = [...range.getClientRects()].filter(r => r.width > 0);
        if (rects.some(a => rects.some(b => a.top >= b.bottom - 1)))
          broken.push(m[0]);
        if (rects.some(r => r.left < box.left - 0.5 || r.right > box.right + 0.5))
          over.push(m[0]);
      }
    }
  }
  document.body.setAttribute('data-words', JSON.stringify({words, broken, over}));
});
)js";

}  // namespace

class TestPrintedPages : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    QTemporaryDir m_dir;

    TestResponse get(const QString& path) const {
        return m_backend.requestRaw("GET", path, {}, {}, {}, {{"apikey", ""}, {"Authorization", ""}});
    }

    QString pagePath(const TestOwner& o) const {
        return "/PrintTimetableApp.aspx?schoolId=" + o.schoolId + "&scheduleVersion=1";
    }

    // Runs a tool to its end (at most five minutes) and answers what it wrote; fails the test otherwise.
    static QByteArray run(const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LD_PRELOAD");  // the sanitizers' runtime is the tests', not the browser's
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            qWarning("%s did not finish", qPrintable(program));
            return {};
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().right(2000).constData());
        return p.readAllStandardOutput();
    }

    static QString tool(const char* name) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty())
            qWarning("%s is missing: scripts/setup installs it", name);
        return path;
    }

    QByteArray chromium(QStringList args) const {
        args = QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                           "--no-default-browser-check", "--disable-extensions", "--hide-scrollbars",
                           "--user-data-dir=" + m_dir.filePath("profile")} +
               args;
        return run(tool("chromium"), args);
    }

    // A school of seven periods a day over `days`, with teachers, classes and subjects of these names: teacher
    // t teaches class classOf(t, day, period) there (none when negative), a lesson of each teacher and class.
    void makeSchool(const TestOwner& o, const std::string& name, const std::vector<std::string>& days,
                    const std::vector<std::string>& teacherNames, const std::vector<std::string>& classNames,
                    const std::vector<std::string>& subjectNames,
                    const std::function<int(size_t teacher, int day, int period)>& classOf) const {
        const std::string school = str(o.schoolId);
        QCOMPARE(m_backend.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId,
                                   {{"name", name}, {"work_days", days}, {"periods_count", 7}}, o.accessToken)
                     .status,
                 204);
        const auto named = [&](const char* table, const std::vector<std::string>& names) {
            Json rows = Json::array();
            for (size_t i = 0; i < names.size(); ++i)
                rows.push_back({{"school_id", school}, {"name", names[i]}, {"display_order", i}});
            return insertRows(m_backend, o, table, rows);
        };
        const Json teachers = named("teachers", teacherNames), classes = named("classes", classNames),
                   subjects = named("subjects", subjectNames);
        QVERIFY(teachers.is_array() && classes.is_array() && subjects.is_array());
        std::map<std::pair<size_t, int>, size_t> lessonOf;  // (teacher, class) -> its lesson's index
        Json lessonRows = Json::array();
        std::vector<std::tuple<std::pair<size_t, int>, int, int>> placed;
        for (size_t t = 0; t < teacherNames.size(); ++t)
            for (int day = 0; day < int(days.size()); ++day)
                for (int period = 0; period < 7; ++period) {
                    const int c = classOf(t, day, period);
                    if (c < 0)
                        continue;
                    const std::pair key(t, c);
                    if (lessonOf.emplace(key, lessonRows.size()).second)
                        lessonRows.push_back({{"school_id", school},
                                              {"subject_id", subjects.at((t + size_t(c)) % subjectNames.size()).at("id")},
                                              {"teacher_id", teachers.at(t).at("id")},
                                              {"class_ids", {classes.at(size_t(c)).at("id")}}});
                    placed.emplace_back(key, day, period);
                }
        const Json lessons = insertRows(m_backend, o, "lessons", lessonRows);
        QVERIFY(lessons.is_array());
        Json rows = Json::array();
        for (const auto& [key, day, period] : placed)
            rows.push_back({{"school_id", school}, {"lesson_id", lessons.at(lessonOf.at(key)).at("id")},
                            {"day_index", day}, {"period_index", period}, {"schedule_version", 1}});
        QVERIFY(insertRows(m_backend, o, "schedule_slots", rows).is_array());
    }

    // Prints the school's page and reads each printed page back: the rows of its table (the lines of the name
    // column, the rightmost, less the table's head and the footer), whether it holds a timetable's title, and
    // whether it holds the footer ("النسخة 1"). A page of two rows or fewer that is not a whole timetable (title
    // and footer) is answered: a title or a footer alone, or a last row or two on a page of their own.
    QStringList pagesOfAHeaderOrALoneRow(const TestOwner& o, int& count) const {
        const QString pdf = m_dir.filePath("school.pdf");
        QFile::remove(pdf);
        chromium({"--no-pdf-header-footer", "--virtual-time-budget=60000", "--print-to-pdf=" + pdf,
                  m_backend.url() + pagePath(o)});
        if (!QFile::exists(pdf)) {
            qWarning("nothing was printed");
            return {"nothing was printed"};
        }
        const QString words = QString::fromUtf8(run(tool("pdftotext"), {"-bbox", pdf, "-"}));
        // Arabic words as the PDF gives them: in reading order or reversed.
        const auto is = [](const QString& word, const QString& arabic) {
            QString reversed = arabic;
            std::reverse(reversed.begin(), reversed.end());
            return word.contains(arabic) || word.contains(reversed);
        };
        const QRegularExpression pageRe(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">(.*?)</page>"),
                                        QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpression wordRe(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
        constexpr double margin = 10 * 72 / 25.4;
        QStringList faults;
        count = 0;
        for (const QRegularExpressionMatch& page : pageRe.globalMatch(words)) {
            ++count;
            const double width = page.captured(1).toDouble(), height = page.captured(2).toDouble();
            const double nameLeft = width - margin - (width - 2 * margin) * (width > height ? 0.11 : 0.16);
            bool title = false;
            double footLine = -1;
            QList<std::pair<double, QString>> names;
            QStringList all;
            for (const QRegularExpressionMatch& w : wordRe.globalMatch(page.captured(3))) {
                const QString word = w.captured(3);
                const double x = w.captured(1).toDouble(), y = w.captured(2).toDouble();
                all << word;
                title = title || is(word, "جدول");
                if (is(word, "النسخة"))
                    footLine = y;
                if (x >= nameLeft - 1 && !is(word, "المعلم") && !is(word, "الفصل") && !is(word, "اليوم"))
                    names << std::pair(y, word);
            }
            QList<double> lines;
            for (const auto& [y, word] : names)
                if (std::abs(y - footLine) > 3 && std::none_of(lines.begin(), lines.end(), [&](double l) { return std::abs(l - y) <= 3; }))
                    lines << y;
            const bool foot = footLine >= 0;
            if (lines.size() <= 2 && !(title && foot))
                faults << QStringLiteral("page %1 (%2 rows%3%4): %5")
                              .arg(count)
                              .arg(lines.size())
                              .arg(title ? ", title" : "")
                              .arg(foot ? ", footer" : "")
                              .arg(all.join(' ').left(300));
        }
        return faults;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const char* name : {"chromium", "pdftotext", "pdfinfo"})
            QVERIFY2(!tool(name).isEmpty(), name);
    }

    void everyTextStaysInsideItsCell() {
        const TestOwner o = m_backend.createOwner();
        const std::string school = str(o.schoolId);
        // Five days of seven periods: the general timetable in landscape has 35 period columns.
        QCOMPARE(m_backend.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId,
                                   {{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                                    {"periods_count", 7},
                                    {"principal_name", "عبد الرحمن بن عبد العزيز الشمراني"},
                                    {"report_style", {{"جدول الأقسام", {{"tableFont", "Baloo Bhaijaan 2"}, {"tableSize", 14}}}}}},
                                   o.accessToken)
                     .status,
                 204);
        const std::vector<std::string> teacherNames = {"عبد الرحمن بن عبد العزيز الشمراني", "محمد فيصل القحطاني",
                                                       "Abdulrahman Al-Shamrani", "إبراهيم عبد الله الزهراني 12",
                                                       "سلطان بن محمد المطيري"};
        const std::vector<std::string> classNames = {"1ق2", "1ق3", "10-B", "الأول المتوسط - أ", "الثالث الثانوي علمي/12",
                                                     "ثالث متوسط صصص", "Grade 10 - Section B"};
        const std::vector<std::string> subjectNames = {"الدراسات الاجتماعية والمواطنة", "الحاسب الآلي وتقنية المعلومات",
                                                       "العلوم"};
        Json rows = Json::array();
        for (size_t i = 0; i < teacherNames.size(); ++i)
            rows.push_back({{"school_id", school}, {"name", teacherNames[i]}, {"display_order", i}});
        const Json teachers = insertRows(m_backend, o, "teachers", rows);
        rows = Json::array();
        for (size_t i = 0; i < classNames.size(); ++i)
            rows.push_back({{"school_id", school}, {"name", classNames[i]}, {"display_order", i}});
        const Json classes = insertRows(m_backend, o, "classes", rows);
        rows = Json::array();
        for (size_t i = 0; i < subjectNames.size(); ++i)
            rows.push_back({{"school_id", school}, {"name", subjectNames[i]}, {"default_color", "#1976d2"}});
        const Json subjects = insertRows(m_backend, o, "subjects", rows);
        QVERIFY(teachers.is_array() && classes.is_array() && subjects.is_array());
        const auto id = [](const Json& list, size_t i) { return list.at(i).at("id"); };
        // Each teacher's lessons: one class each, two classes merged, and one with a partner.
        rows = Json::array();
        for (size_t t = 0; t < teacherNames.size(); ++t)
            for (size_t c = 0; c < classNames.size(); ++c)
                rows.push_back({{"school_id", school}, {"subject_id", id(subjects, (t + c) % subjectNames.size())},
                                {"teacher_id", id(teachers, t)},
                                {"class_ids", c == 0 ? Json::array({id(classes, 0), id(classes, 1)}) : Json::array({id(classes, c)})},
                                {"partner_teacher_id", c == 3 ? id(teachers, (t + 1) % teacherNames.size()) : Json()}});
        const Json lessons = insertRows(m_backend, o, "lessons", rows);
        QVERIFY(lessons.is_array());
        // Every cell of every teacher's week holds a lesson, and one cell two.
        rows = Json::array();
        for (size_t t = 0; t < teacherNames.size(); ++t)
            for (int cell = 0; cell < 35; ++cell)
                rows.push_back({{"school_id", school}, {"lesson_id", id(lessons, t * classNames.size() + size_t(cell + int(t)) % classNames.size())},
                                {"day_index", cell / 7}, {"period_index", cell % 7}, {"schedule_version", 1}});
        rows.push_back({{"school_id", school}, {"lesson_id", id(lessons, 4)}, {"day_index", 0}, {"period_index", 0},
                        {"schedule_version", 1}});
        QVERIFY(insertRows(m_backend, o, "schedule_slots", rows).is_array());

        const TestResponse r = get(pagePath(o));
        QCOMPARE(r.status, 200);
        // A file the browser opens as it is: the page's fonts inside it, and the measuring script after it.
        QString page = QString::fromUtf8(r.raw);
        QRegularExpression font(QStringLiteral("url\\(\"/print/fonts/([^\"]+)\"\\)"));
        QMap<QString, QString> inlined;
        for (const QRegularExpressionMatch& m : font.globalMatch(page))
            if (!inlined.contains(m.captured(1))) {
                const TestResponse f = get("/print/fonts/" + m.captured(1));
                QCOMPARE(f.status, 200);
                inlined[m.captured(1)] = QStringLiteral("url(\"data:%1;base64,%2\")")
                                             .arg(QString::fromLatin1(f.header("content-type")), QString::fromLatin1(f.raw.toBase64()));
            }
        for (auto it = inlined.begin(); it != inlined.end(); ++it)
            page.replace("url(\"/print/fonts/" + it.key() + "\")", it.value());
        const QString measure = QString::fromUtf8(kMeasure).replace("SMALLEST_PX", QString::number(6.0 * 96 / 72, 'f', 3));
        page.replace("</body>", "<script>" + measure + "</script></body>");
        QFile file(m_dir.filePath("page.html"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
        file.close();

        const QByteArray dom = chromium({"--virtual-time-budget=60000", "--dump-dom",
                                         QUrl::fromLocalFile(file.fileName()).toString()});
        const QRegularExpressionMatch fit = QRegularExpression(QStringLiteral("data-fit=\"([^\"]*)\"")).match(QString::fromUtf8(dom));
        QVERIFY2(fit.hasMatch(), dom.right(2000).constData());
        const Json result = Json::parse(fit.captured(1).replace("&quot;", "\"").replace("&amp;", "&").toStdString());
        // Every cell's text was measured: the slots of five teachers' weeks in six timetables and more.
        QVERIFY2(result.at("texts").get<int>() > 5 * 35 * 4, result.dump().c_str());
        QVERIFY2(result.at("over").empty(), result.at("over").dump(1).c_str());
        QVERIFY2(result.at("wrapped").empty(), result.at("wrapped").dump(1).c_str());
        // Below the smallest size only for a word that would not fit whole at it.
        QVERIFY2(result.at("tooSmall").empty(), result.dump().c_str());
    }

    // A cell of several classes, a Latin name before a mixed one: each name reads as typed, the mixed one from
    // the right ("الصف الحادي عشر" before "11Y", and "11Y" not turned into "Y11"), line by line as the browser
    // wraps it, whichever way the first name runs.
    void namesOfACellReadAsTyped() {
        const TestOwner o = m_backend.createOwner();
        const std::string school = str(o.schoolId);
        const Json teachers = insertRows(m_backend, o, "teachers", {{"school_id", school}, {"name", "خالد"}});
        const Json classes = insertRows(m_backend, o, "classes",
                                        Json::array({{{"school_id", school}, {"name", "10A (Sci.Bio)"}, {"display_order", 0}},
                                                     {{"school_id", school},
                                                      {"name", "الصف الحادي عشر 11Y (Humanities) شعبة 2"},
                                                      {"display_order", 1}}}));
        const Json subjects = insertRows(m_backend, o, "subjects", {{"school_id", school}, {"name", "العلوم"}});
        QVERIFY(teachers.is_array() && classes.is_array() && subjects.is_array());
        const Json lessons = insertRows(m_backend, o, "lessons",
                                        {{"school_id", school}, {"subject_id", subjects.at(0).at("id")},
                                         {"teacher_id", teachers.at(0).at("id")},
                                         {"class_ids", {classes.at(0).at("id"), classes.at(1).at("id")}},
                                         {"is_merged_classes", true}});
        QVERIFY(lessons.is_array());
        QVERIFY(insertRows(m_backend, o, "schedule_slots",
                           {{"school_id", school}, {"lesson_id", lessons.at(0).at("id")}, {"day_index", 0},
                            {"period_index", 0}, {"schedule_version", 1}})
                    .is_array());

        const TestResponse r = get(pagePath(o));
        QCOMPARE(r.status, 200);
        const QStringList pieces{"10A", "Sci", "الصف", "عشر", "11Y", "+11Y", "Humanities", "شعبة"};
        QString page = QString::fromUtf8(r.raw);
        page.replace("</body>", "<script>" +
                                    QString::fromUtf8(kOrder).replace("PIECES", "['" + pieces.join("','") + "']") +
                                    "</script></body>");
        // The page's fonts from the server, as printed.
        page.replace("url(\"/print/fonts/", "url(\"" + m_backend.url() + "/print/fonts/");
        QFile file(m_dir.filePath("cell.html"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
        file.close();
        const QByteArray dom =
            chromium({"--virtual-time-budget=30000", "--dump-dom", QUrl::fromLocalFile(file.fileName()).toString()});
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("data-order=\"([^\"]*)\"")).match(QString::fromUtf8(dom));
        QVERIFY2(found.hasMatch(), dom.right(2000).constData());
        const Json at = Json::parse(found.captured(1).replace("&quot;", "\"").replace("&amp;", "&").toStdString());
        const auto x = [&](const QString& piece) { return at.at(piece.toStdString()).at("x").get<double>(); };
        const auto y = [&](const QString& piece) { return at.at(piece.toStdString()).at("y").get<int>(); };
        // Read from the right: a line above, or the same line further right.
        const auto readBefore = [&](const QString& a, const QString& b) {
            return y(a) < y(b) || (y(a) == y(b) && x(a) > x(b));
        };
        const QString where = QString::fromStdString(at.dump());
        QVERIFY2(y("10A") < y("Sci") || (y("10A") == y("Sci") && x("10A") < x("Sci")), qPrintable(where));
        QVERIFY2(readBefore("الصف", "عشر"), qPrintable(where));
        QVERIFY2(readBefore("عشر", "11Y"), qPrintable(where));
        QVERIFY2(readBefore("11Y", "Humanities") || readBefore("+11Y", "Humanities"), qPrintable(where));
        QVERIFY2(readBefore("Humanities", "شعبة"), qPrintable(where));
        QVERIFY2(y("11Y") == y("+11Y") && x("11Y") < x("+11Y"), qPrintable(where));
    }

    // A school of seven days, whose landscape tables give a period a few millimetres: a name typed in Latin
    // first (a teacher) and a class of an Arabic word and a Latin one led by digits read as typed in the
    // printed titles, and no word of any cell is broken over two lines (a Latin word at its hyphen or inside
    // it, an Arabic word between its joined letters), nor crosses its cell's border.
    void namesReadAsTypedAndWordsStayWhole() {
        const TestOwner o = m_backend.createOwner();
        const std::string mixed = "Sara O'Neil سارة 3rd-grade X-1";
        makeSchool(o, "مدرسة الفجر", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"},
                   {mixed, "خالد"}, {"ليلى 10/A-2", "Science-2 والهندسة"},
                   {"العلوم والهندسة", "Computer-Science"},
                   [](size_t t, int day, int period) { return int(t + size_t(day + period)) % 2; });
        if (QTest::currentTestFailed())
            return;

        // Every word of every cell whole, as the browser lays the page out.
        const TestResponse r = get(pagePath(o));
        QCOMPARE(r.status, 200);
        QString page = QString::fromUtf8(r.raw);
        page.replace("</body>", "<script>" + QString::fromUtf8(kWords) + "</script></body>");
        page.replace("url(\"/print/fonts/", "url(\"" + m_backend.url() + "/print/fonts/");
        QFile file(m_dir.filePath("words.html"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
        file.close();
        const QByteArray dom =
            chromium({"--virtual-time-budget=30000", "--dump-dom", QUrl::fromLocalFile(file.fileName()).toString()});
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("data-words=\"([^\"]*)\"")).match(QString::fromUtf8(dom));
        QVERIFY2(found.hasMatch(), dom.right(2000).constData());
        const Json result = Json::parse(found.captured(1).replace("&quot;", "\"").replace("&amp;", "&").toStdString());
        QVERIFY2(result.at("words").get<int>() > 7 * 7 * 2, result.dump().c_str());
        QVERIFY2(result.at("broken").empty(), result.at("broken").dump(1).c_str());
        QVERIFY2(result.at("over").empty(), result.at("over").dump(1).c_str());

        // The printed titles: the words of each name from the left in the order typed.
        const QString pdf = m_dir.filePath("names.pdf");
        QFile::remove(pdf);
        chromium({"--no-pdf-header-footer", "--virtual-time-budget=60000", "--print-to-pdf=" + pdf,
                  m_backend.url() + pagePath(o)});
        QVERIFY2(QFile::exists(pdf), "nothing was printed");
        const QString bbox = QString::fromUtf8(run(tool("pdftotext"), {"-bbox", pdf, "-"}));
        const QRegularExpression wordRe(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
        struct Word {
            int page;
            double x, y;
            QString text;
        };
        QList<Word> words;
        int pageNumber = 0;
        for (const QString& pageText : bbox.split(QStringLiteral("<page "))) {
            ++pageNumber;
            for (const QRegularExpressionMatch& m : wordRe.globalMatch(pageText)) {
                QString text = m.captured(3).replace("&apos;", "'").replace("&#39;", "'");
                text.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{2060}\\x{2066}-\\x{2069}]")));
                words << Word{pageNumber, m.captured(1).toDouble(), m.captured(2).toDouble(), text};
            }
        }
        // Whether the words `typed` stand on one line in that order from the left, that line holding `with`.
        const auto reversedText = [](QString text) {
            std::reverse(text.begin(), text.end());
            return text;
        };
        const auto readsAsTyped = [&](const QStringList& typed, const QString& with) {
            for (const Word& title : words) {
                if (!title.text.contains(with) && !title.text.contains(reversedText(with)))
                    continue;
                QList<double> xs;
                for (const QString& piece : typed) {
                    const QString reversed = reversedText(piece);
                    const auto at = std::find_if(words.begin(), words.end(), [&](const Word& w) {
                        return w.page == title.page && std::abs(w.y - title.y) < 4 && (w.text == piece || w.text == reversed);
                    });
                    if (at == words.end())
                        break;
                    xs << at->x;
                }
                if (xs.size() == typed.size() && std::is_sorted(xs.begin(), xs.end()))
                    return true;
            }
            return false;
        };
        QString all;
        for (const Word& w : words)
            all += w.text + QLatin1Char(' ');
        QVERIFY2(readsAsTyped({"Sara", "O'Neil", "سارة", "3rd-grade", "X-1"}, "المعلم"), qPrintable(all.left(3000)));
        QVERIFY2(readsAsTyped({"10/A-2"}, "الفصل"), qPrintable(all.left(3000)));
    }

    // A day's table that ends near the bottom of a printed page takes its last rows to the next page with
    // the footer, instead of leaving the footer a page of its own. The days' tables grow by a few rows' height
    // from day to day and the footer is tall, so that on one day or another the table ends where the footer
    // no longer fits below it, whatever the exact heights a browser gives.
    void noPrintedPageHoldsOnlyTheFooter() {
        const TestOwner o = m_backend.createOwner();
        const std::string school = str(o.schoolId);
        QCOMPARE(m_backend.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId,
                                   {{"name", "مدرسة الفجر"},
                                    {"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"})},
                                    {"periods_count", 1},
                                    {"report_style", {{"الجدول العام - طولي", {{"cellHeight", 1}, {"tableSize", 10}, {"footerSize", 100}}}}}},
                                   o.accessToken)
                     .status,
                 204);
        constexpr int kTeachers = 12, kStacked = 5;
        Json rows = Json::array();
        for (int t = 0; t < kTeachers; ++t)
            rows.push_back({{"school_id", school}, {"name", "معلم " + std::to_string(t + 1)}, {"display_order", t}});
        const Json teachers = insertRows(m_backend, o, "teachers", rows);
        const Json classes = insertRows(m_backend, o, "classes", {{"school_id", school}, {"name", "1ق2"}});
        const Json subjects = insertRows(m_backend, o, "subjects", {{"school_id", school}, {"name", "العلوم"}});
        QVERIFY(teachers.is_array() && classes.is_array() && subjects.is_array());
        // Each teacher's lessons, kStacked of them.
        rows = Json::array();
        for (int t = 0; t < kTeachers; ++t)
            for (int k = 0; k < kStacked; ++k)
                rows.push_back({{"school_id", school}, {"subject_id", subjects.at(0).at("id")},
                                {"teacher_id", teachers.at(size_t(t)).at("id")}, {"class_ids", {classes.at(0).at("id")}}});
        const Json lessons = insertRows(m_backend, o, "lessons", rows);
        QVERIFY(lessons.is_array());
        // On day d, the first d teachers have all their lessons in their one period, the others one.
        rows = Json::array();
        for (int day = 0; day < 7; ++day)
            for (int t = 0; t < kTeachers; ++t)
                for (int k = 0; k < (t < day ? kStacked : 1); ++k)
                    rows.push_back({{"school_id", school}, {"lesson_id", lessons.at(size_t(t * kStacked + k)).at("id")},
                                    {"day_index", day}, {"period_index", 0}, {"schedule_version", 1}});
        QVERIFY(insertRows(m_backend, o, "schedule_slots", rows).is_array());

        const QString pdf = m_dir.filePath("printed.pdf");
        chromium({"--no-pdf-header-footer", "--print-to-pdf=" + pdf, m_backend.url() + pagePath(o)});
        QVERIFY2(QFile::exists(pdf), "nothing was printed");
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(run(tool("pdfinfo"), {pdf})));
        QVERIFY(pages.hasMatch());
        const int count = pages.captured(1).toInt();
        QVERIFY(count >= 7 + 1 + 1);  // a day a page at least, then the other timetables
        // The footer's text is "مدرسة الفجر" and "النسخة 1": a page of no letter but the footer's holds only it.
        const QRegularExpression nothing(QStringLiteral("[\\s\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{FEFF}]"));
        const QString footer = QStringLiteral("مدرسةالفجرالنسخة1");
        QStringList alone;
        for (int i = 1; i <= count; ++i) {
            QString text = QString::fromUtf8(run(tool("pdftotext"), {"-f", QString::number(i), "-l", QString::number(i), pdf, "-"}));
            text.remove(nothing);
            if (!text.isEmpty() && text.size() <= footer.size() + 2 &&
                std::all_of(text.begin(), text.end(), [&](QChar c) { return footer.contains(c); }))
                alone << QStringLiteral("page %1: %2").arg(i).arg(text);
        }
        QVERIFY2(alone.isEmpty(), qPrintable(alone.join("\n")));
    }

    // Tables of many rows go on as many pages as they need, none holding only a title, only the footer or a
    // last row or two: the 52 teachers of a school of Latin names in every timetable, and the days of an
    // Arabic school whose general tables grow by two teachers from day to day, so that on one day or another
    // a table ends a row or two past a page, whatever the exact heights a browser gives.
    void noPrintedPageHoldsOnlyAHeaderOrALoneRow_data() {
        QTest::addColumn<bool>("latin");
        QTest::newRow("52 teachers of Latin names") << true;
        QTest::newRow("an Arabic school's days") << false;
    }

    void noPrintedPageHoldsOnlyAHeaderOrALoneRow() {
        QFETCH(bool, latin);
        const TestOwner o = m_backend.createOwner();
        std::vector<std::string> teachers, classes, subjects;
        if (latin) {
            const std::vector<std::string> first = {"James", "Olivia", "William", "Sophia", "Benjamin", "Charlotte",
                                                    "Alexander", "Isabella", "Nicholas", "Margaret", "Christopher",
                                                    "Elizabeth", "Jonathan"};
            const std::vector<std::string> last = {"Whitmore", "Fernandez", "O'Connor", "Kowalski"};
            for (size_t i = 0; i < 52; ++i)
                teachers.push_back(first[i % first.size()] + " " + last[i / first.size()]);
            for (const char* grade : {"Grade 7", "Grade 8", "Grade 9", "Grade 10", "Grade 11"})
                for (const char* section : {" - A", " - B", " - C", " - D", " - E"})
                    classes.push_back(std::string(grade) + section);
            subjects = {"Mathematics", "English Literature", "Physics", "Chemistry", "Biology", "History",
                        "Geography", "Computer Science", "Physical Education", "Art and Design"};
            // Every class taught in every period, by one teacher; each teacher in about half of the week.
            makeSchool(o, "Westfield International School", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"},
                       teachers, classes, subjects, [](size_t t, int day, int period) {
                           const int c = int(t + size_t(day * 7 + period)) % 52;
                           return c < 25 ? c : -1;
                       });
        } else {
            const std::vector<std::string> first = {"محمد", "عبد الله", "خالد", "سعيد", "فيصل", "إبراهيم"};
            const std::vector<std::string> last = {"القحطاني", "الزهراني", "الشمراني", "المطيري", "العتيبي", "الغامدي"};
            for (size_t i = 0; i < 36; ++i) {
                teachers.push_back(first[i % first.size()] + " " + last[i / first.size()]);
                classes.push_back(std::to_string(i / 6 + 1) + "ق" + std::to_string(i % 6 + 1));
            }
            subjects = {"الرياضيات", "العلوم", "اللغة العربية", "اللغة الإنجليزية", "الدراسات الاجتماعية"};
            // Day d: the first 24 + 2d teachers teach, each another class in five periods of the seven.
            makeSchool(o, "مدرسة الفجر", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"},
                       teachers, classes, subjects, [](size_t t, int day, int period) {
                           if (t >= size_t(24 + 2 * day) || (t + size_t(period)) % 7 >= 5)
                               return -1;
                           return int(t + size_t(day + period)) % 36;
                       });
        }
        if (QTest::currentTestFailed())
            return;
        int count = 0;
        const QStringList faults = pagesOfAHeaderOrALoneRow(o, count);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY2(count > (latin ? 52 : 7), qPrintable(QString::number(count)));
    }
};

TAVRO_TEST_MAIN(TestPrintedPages)
#include "test_printed_pages.moc"
