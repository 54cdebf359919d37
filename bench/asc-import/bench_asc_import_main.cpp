// tavro-bench-asc-import: writes a large aSc Timetables export (80 teachers, 40 classes, 20 rooms,
// 30 subjects, 600 lessons, 6,000 cards over five days and six periods), reads it back with the
// application's reader, and imports it tab by tab into the signed-in owner's school through the import
// service, as "استيراد الكل" does on each tab. Prints the requests and time of each tab, what was
// stored, and what the school holds after it; fails when a lesson or a block was not stored.
// Use a school made for benchmarking: the export's items are added to it. Run again into the same school,
// it imports the same items again (the file is written anew, with other colours and numbers): they are
// found stored and linked, and the school's counts stay those of one import.
//
//   tavro-bench-asc-import --url URL --anon-key KEY --email E --password P [--out FILE]
#include "asc_large_export.h"
#include "bench_account.h"

#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"
#include "data/services/asc_import_service.h"
#include "data/services/repositories.h"
#include "data/services/school_repository.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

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
        if (!file.open(QIODevice::WriteOnly) || file.write(largeAscExport()) < 0)
            throw std::runtime_error("cannot write " + out.toStdString());
        file.close();
        AscTimetableData data;
        const bench::Measure read = bench::measure([&] {
            QFile in(out);
            in.open(QIODevice::ReadOnly);
            data = readAscTimetableBytes(readAscTimetableFileBytes(in));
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
        maps->readFile(data);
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
        std::printf("slots imported before: %d\n", cards.importedBefore);
        // What the school holds now, the export's items whichever run stored them.
        const auto count = [&](const char* table) {
            const Json rows = runTask(client.from(QString::fromLatin1(table)).select(QStringLiteral("id"))
                                          .eq(QStringLiteral("school_id"), schoolId).exec());
            return static_cast<long long>(rows.size());
        };
        std::printf("school holds: %lld teachers, %lld lessons, %lld slots\n", count("teachers"), count("lessons"),
                    count("schedule_slots"));
        if (maps->lessons.size() != data.lessons.size() || cards.stoppedBy || cards.refused)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-bench-asc-import: %s\n", qPrintable(errorText(e)));
        return 1;
    }
    return 0;
}
