// tavro-bench-asc-import: writes a large aSc Timetables export (80 teachers, 40 classes, 20 rooms,
// 30 subjects, 600 lessons, 6,000 cards over five days and six periods), reads it back with the
// application's reader, and imports it tab by tab into the signed-in owner's school through the import
// service, as "استيراد الكل" does on each tab. Prints the requests and time of each tab, and what was
// stored; fails when a lesson or a block was not stored.
// Use a fresh school made for benchmarking: everything is added to it.
//
//   tavro-bench-asc-import --url URL --anon-key KEY --email E --password P [--out FILE]
#include "bench_account.h"

#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"
#include "data/services/asc_import_service.h"
#include "data/services/repositories.h"
#include "data/services/school_repository.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Teachers = 80, Classes = 40, Rooms = 20, Subjects = 30, Lessons = 600, CardsPerLesson = 10;

QString hexId(char kind, int i) {
    return QStringLiteral("%1%2").arg(QChar::fromLatin1(kind)).arg(i, 7, 16, QLatin1Char('0')).toUpper();
}

QByteArray largeExport() {
    QString x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timetable ascttversion=\"2024.13.2\" importtype=\"database\">\n";
    x += "<periods>\n";
    for (int p = 1; p <= 6; ++p)
        x += QStringLiteral("<period name=\"%1\" short=\"%1\" period=\"%1\"/>\n").arg(p);
    x += "</periods>\n<subjects>\n";
    for (int i = 0; i < Subjects; ++i)
        x += QStringLiteral("<subject id=\"%1\" name=\"مادة %2\" short=\"م%2\"/>\n").arg(hexId('S', i)).arg(i + 1);
    x += "</subjects>\n<teachers>\n";
    // Numbers are unique across the backend: draw them so that a second run does not collide.
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < Teachers; ++i) {
        const QString mobile = i % 2 ? QStringLiteral("05%1").arg(random->bounded(100000000), 8, 10, QLatin1Char('0'))
                                     : QString();
        x += QStringLiteral("<teacher id=\"%1\" name=\"المعلم %2\" short=\"T%2\" color=\"#%3\" mobile=\"%4\"/>\n")
                 .arg(hexId('T', i)).arg(i + 1).arg(random->bounded(0x1000000), 6, 16, QLatin1Char('0')).arg(mobile);
    }
    x += "</teachers>\n<classrooms>\n";
    for (int i = 0; i < Rooms; ++i)
        x += QStringLiteral("<classroom id=\"%1\" name=\"قاعة %2\" short=\"ق%2\"/>\n").arg(hexId('R', i)).arg(i + 1);
    x += "</classrooms>\n<classes>\n";
    for (int i = 0; i < Classes; ++i)
        x += QStringLiteral("<class id=\"%1\" name=\"الفصل %2\" short=\"ف%2\"/>\n").arg(hexId('C', i)).arg(i + 1);
    x += "</classes>\n<lessons>\n";
    for (int i = 0; i < Lessons; ++i) {
        // One lesson in twenty is merged over two classes; one in ten has a partner teacher.
        QString classes = hexId('C', i % Classes);
        if (i % 20 == 0)
            classes += "," + hexId('C', (i + 1) % Classes);
        QString teachers = hexId('T', i % Teachers);
        if (i % 10 == 0)
            teachers += "," + hexId('T', (i + 7) % Teachers);
        x += QStringLiteral("<lesson id=\"%1\" classids=\"%2\" subjectid=\"%3\" teacherids=\"%4\" "
                            "periodspercard=\"1\" periodsperweek=\"%5.0\"/>\n")
                 .arg(hexId('L', i), classes, hexId('S', i % Subjects), teachers)
                 .arg(CardsPerLesson);
    }
    x += "</lessons>\n<cards>\n";
    for (int i = 0; i < Lessons; ++i)
        for (int k = 0; k < CardsPerLesson; ++k) {
            QString days = QStringLiteral("00000");
            days[k % 5] = QLatin1Char('1');
            const int period = (k / 5 + i) % 6 + 1;
            x += QStringLiteral("<card lessonid=\"%1\" period=\"%2\" days=\"%3\" classroomids=\"%4\"/>\n")
                     .arg(hexId('L', i)).arg(period).arg(days, hexId('R', i % Rooms));
        }
    x += "</cards>\n</timetable>\n";
    return x.toUtf8();
}

void row(const char* tab, int items, const bench::Measure& m) {
    std::printf("%-12s | %6d | %8d | %8lld\n", tab, items, m.requests, static_cast<long long>(m.ms));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bench::Account account(args);
    QTemporaryDir dir;
    const QString out = bench::option(args, "--out", dir.filePath("large-export.xml"));
    if (!account.complete())
        return bench::usage("tavro-bench-asc-import", "[--out FILE]");
    bench::AccountClient connection(account);
    BackendClient& client = connection.client;
    try {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(largeExport()) < 0)
            throw std::runtime_error("cannot write " + out.toStdString());
        file.close();
        AscTimetableData data;
        const bench::Measure read = bench::measure([&] {
            QFile in(out);
            in.open(QIODevice::ReadOnly);
            data = parseAscTimetableXmlString(decodeAscTimetableXmlBytes(in.readAll()));
        });
        std::printf("export %s: %lld teachers, %lld classes, %lld lessons, %lld cards, read in %lld ms\n",
                    qPrintable(out), static_cast<long long>(data.teachers.size()),
                    static_cast<long long>(data.classes.size()), static_cast<long long>(data.lessons.size()),
                    static_cast<long long>(data.cards.size()), static_cast<long long>(read.ms));

        const QString schoolId = connection.signInToSchool(account);
        const Repositories repositories(client);
        const School school = runTask(repositories.school.fetchSchoolData(schoolId));

        AscImportService service(repositories);
        auto maps = std::make_shared<AscIdMaps>();
        auto classes = std::make_shared<AscLookupMap>(), subjects = std::make_shared<AscLookupMap>();
        auto rooms = std::make_shared<AscLookupMap>(), phones = std::make_shared<AscLookupMap>();

        bench::RequestCounter counter;
        counter.install();
        std::printf("%-12s | %6s | %8s | %8s\n", "tab", "items", "requests", "ms");
        row("classes", data.classes.size(), bench::measure([&] {
                for (const AscClass& c : data.classes)
                    runTask(service.importClass(c, schoolId, maps, classes));
            }));
        row("subjects", data.subjects.size(), bench::measure([&] {
                for (const AscSubject& s : data.subjects)
                    runTask(service.importSubject(s, schoolId, maps, subjects));
            }));
        row("teachers", data.teachers.size(), bench::measure([&] {
                for (const AscTeacher& t : data.teachers)
                    runTask(service.importTeacher(t, schoolId, maps, phones));
            }));
        row("classrooms", data.classrooms.size(), bench::measure([&] {
                for (const AscClassroom& r : data.classrooms)
                    runTask(service.importClassroom(r, schoolId, maps, rooms));
            }));
        row("plan", data.lessons.size(), bench::measure([&] {
                for (const AscLesson& l : data.lessons)
                    runTask(service.importLesson(l, schoolId, maps, school));
            }));
        AscCardImport cards;
        row("timetable", data.cards.size(), bench::measure([&] {
                cards = runTask(service.importAllScheduleCards(data.cards, schoolId, maps, school));
            }));
        std::printf("lessons stored: %lld of %lld\n", static_cast<long long>(maps->lessons.size()),
                    static_cast<long long>(data.lessons.size()));
        std::printf("slots written: %d, left out: %d, refused: %d, not sent: %d%s%s\n", cards.written, cards.leftOut(),
                    cards.refused, cards.notSent, cards.stoppedBy ? ", stopped by: " : "",
                    cards.stoppedBy ? qPrintable(*cards.stoppedBy) : "");
        if (maps->lessons.size() != data.lessons.size() || cards.stoppedBy || cards.refused)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-bench-asc-import: %s\n", qPrintable(errorText(e)));
        return 1;
    }
    return 0;
}
