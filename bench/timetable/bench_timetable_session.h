#pragma once
// What the timetable benchmarks share: signing in to the account's school with the providers a state
// reads, and running the benchmark's coroutine inside the event loop.
#include "bench_support.h"
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/master_timetable_state.h"
#include "platform/auth_client.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// The client of --url and --anon-key, the repositories and providers over it, and the school of --email's
// account.
struct BenchSession {
    explicit BenchSession(const QStringList& args)
        : prefs(dir.filePath("prefs.json")),
          client(bench::option(args, "--url"), bench::option(args, "--anon-key"), prefs),
          repositories(client), teachers(repositories.teachers, repositories.school, repositories.lessons),
          subjects(repositories.resources), classes(repositories.resources) {}

    // Signs in with --email and --password and takes the account's first school; false (said on stderr)
    // when the account owns none.
    QCoro::Task<bool> signIn(QStringList args) {
        const Json session =
            co_await client.auth().signInWithPassword(bench::option(args, "--email"), bench::option(args, "--password"));
        Q_UNUSED(session);
        const Json owned = co_await client.from("schools").select("id");
        if (!owned.is_array() || owned.empty()) {
            std::fprintf(stderr, "the account owns no school\n");
            co_return false;
        }
        schoolId = QString::fromStdString(owned[0]["id"].get<std::string>());
        co_return true;
    }
    // What a timetable state reads: all the application's screen gives it, the covers too (a save looks at
    // them before it is sent).
    TimetableInputs inputs() {
        return {&repositories.school, &repositories.lessons, &repositories.timetable, &teachers, &subjects, &classes,
                &refresh, &repositories.substitutions};
    }

    QTemporaryDir dir;
    Preferences prefs;
    BackendClient client;
    Repositories repositories;
    TeachersProvider teachers;
    SubjectsProvider subjects;
    ClassesProvider classes;
    ScheduleRefreshNotifier refresh;
    QString schoolId;
};

namespace benchdetail {

// Runs the benchmark and ends the event loop; its parameters live in the coroutine's own frame.
inline QCoro::Task<> runAndQuit(QCoro::Task<int> (*run)(QStringList), QStringList args, int* code) {
    try {
        *code = co_await run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}  // namespace benchdetail

// Runs `run` with the command line inside `app`'s event loop; its exit code, 1 when it failed.
inline int execBenchmark(QCoreApplication& app, QCoro::Task<int> (*run)(QStringList)) {
    const QStringList args = app.arguments();
    int code = 1;
    QTimer::singleShot(0, &app, [&] { benchdetail::runAndQuit(run, args, &code); });
    app.exec();
    return code;
}
