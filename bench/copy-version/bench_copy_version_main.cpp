// tavro-bench-copy-version: copies one schedule version of a school loaded by tavro-load-school (and
// generated) onto another, five times, and prints each copy's requests, time and counts. The goal is one
// request and well under a second on loopback. The target version is overwritten: use a school made for
// benchmarking.
//
//   tavro-bench-copy-version --url URL --anon-key KEY --email E --password P [--from 1] [--to 2]
#include "bench_account.h"

#include "data/services/timetable_repository.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bench::Account account(args);
    const int from = bench::option(args, "--from", "1").toInt(), to = bench::option(args, "--to", "2").toInt();
    if (!account.complete())
        return bench::usage("tavro-bench-copy-version", "[--from 1] [--to 2]");
    bench::AccountClient connection(account);
    BackendClient& client = connection.client;
    try {
        const QString schoolId = connection.signInToSchool(account);
        const TimetableRepository timetable(client);

        bench::RequestCounter counter;
        counter.install();
        std::printf("copy of version %d onto %d\n", from, to);
        std::printf("%4s | %8s | %8s | %8s | %8s | %8s | %10s\n", "run", "requests", "ms", "lessons", "slots",
                    "left out", "teachers");
        for (int i = 1; i <= 5; ++i) {
            CopyScheduleResult result;
            const bench::Measure m =
                bench::measure([&] { result = runTask(timetable.copySchedule(schoolId, from, to)); });
            std::printf("%4d | %8d | %8lld | %8d | %8d | %8d | %10d\n", i, m.requests, static_cast<long long>(m.ms),
                        result.lessons, result.slotCount, result.slotsLeftOut, result.teachers);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-bench-copy-version: %s\n", qPrintable(errorText(e)));
        return 1;
    }
    return 0;
}
