// Benchmark of the master timetable's state on a large school: the load (reads, slot map, clean-up)
// and the save (one request) against tavro-backend, timed over a few rounds.
#include "bench_timetable_session.h"
#include "utils/week_days.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <cstdio>

namespace {

constexpr int kTeachers = 80;
constexpr int kClasses = 40;
constexpr int kDays = 6;
constexpr int kPeriods = 8;

// A fresh random UUID without braces, so every write-instance run gives new ids.
std::string uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Every class is busy in every period of the week; in each cell the teachers of one half (by the
// cell's parity) each take one class, so every teacher has 24 periods over 6 classes, 4 a class.
Json makeInstance() {
    Json doc = Json::object();
    Json school = Json::object();
    school["name"] = "مدرسة القياس";
    school["work_days"] = Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة"});
    school["periods_count"] = kPeriods;
    school["active_schedule_version"] = 1;
    doc["school"] = school;
    Json subjects = Json::array();
    for (int i = 0; i < 10; ++i)
        subjects.push_back(Json{{"id", uuid()}, {"name", "مادة " + std::to_string(i + 1)}, {"default_color", "#3366AA"}});
    Json teachers = Json::array();
    for (int t = 0; t < kTeachers; ++t)
        teachers.push_back(Json{{"id", uuid()}, {"name", "معلم " + std::to_string(t + 1)}, {"target_periods_per_week", 24}});
    Json classes = Json::array();
    for (int c = 0; c < kClasses; ++c)
        classes.push_back(Json{{"id", uuid()}, {"name", "فصل " + std::to_string(c + 1)}});
    Json lessons = Json::array();
    Json slotRows = Json::array();
    std::map<std::pair<int, int>, std::string> lessonOf;  // (teacher, class) → lesson id
    // k runs over the 48 cells of the week, k / 8 being the day and k % 8 the period; half = k % 2
    // picks teachers 0-39 or 40-79, and group = k / 8 equals the day, so within a day each teacher
    // keeps one class. For k = 9 and class 0: half 1, group 1, teacher 41.
    for (int k = 0; k < kDays * kPeriods; ++k) {
        const int half = k % 2;
        const int group = (k / 2) / 4;
        for (int c = 0; c < kClasses; ++c) {
            const int t = 40 * half + (c + group) % 40;
            // Each (teacher, class) pair gets one lesson the first time it appears, 480 in all,
            // while every cell adds one slot per class, 1,920 slots.
            auto [it, added] = lessonOf.try_emplace({t, c}, std::string());
            if (added) {
                it->second = uuid();
                lessons.push_back(Json{{"id", it->second},
                                       {"subject_id", subjects[t % 10]["id"]},
                                       {"teacher_id", teachers[t]["id"]},
                                       {"class_ids", Json::array({classes[c]["id"]})},
                                       {"periods_count", 4},
                                       {"duration", 1},
                                       {"schedule_version", 1}});
            }
            slotRows.push_back(Json{{"lesson_id", it->second},
                                 {"day_index", k / kPeriods},
                                 {"period_index", k % kPeriods},
                                 {"schedule_version", 1},
                                 {"is_locked", c == 0}});
        }
    }
    doc["teachers"] = teachers;
    doc["subjects"] = subjects;
    doc["classes"] = classes;
    doc["classrooms"] = Json::array();
    doc["lessons"] = lessons;
    doc["slots"] = slotRows;
    return doc;
}

// Answers every prompt of the timetable state without waiting: messages printed, no to saving an
// empty timetable or leaving with changes, conflict and swap menus dismissed, error dialogs
// dropped.
class QuietPrompts : public TimetablePrompts {
public:
    void showMessage(const QString& text, PromptTone, int) override { std::printf("  message: %s\n", qPrintable(text)); }
    QCoro::Task<bool> confirmSaveEmptySchedule() override { co_return false; }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()>) override { co_return false; }
    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo, std::optional<QPoint>) override {
        co_return ConflictChoice::Dismissed;
    }
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo) override { co_return SwapChoice::Dismissed; }
    void showErrorDialog(const QString&, const QString&) override {}
};

QCoro::Task<int> run(QStringList args) {
    BenchSession session(args);
    if (!co_await session.signIn(args))
        co_return 1;
    const int rounds = bench::option(args, "--rounds", "5").toInt();

    QuietPrompts prompts;
    MasterTimetableState state(session.schoolId, session.inputs(), &prompts);
    QList<qint64> loads, saves;
    int requestsPerSave = 0;
    // Each round times a full load and then a save of what was loaded; the first load error or
    // failed save ends the run with exit code 1.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        co_await state._loadData();
        loads << timer.elapsed();
        if (state.loadError()) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(*state.loadError()));
            co_return 1;
        }
        timer.restart();
        const bool saved = co_await state._saveAllChanges();
        saves << timer.elapsed();
        if (!saved) {
            std::fprintf(stderr, "save failed\n");
            co_return 1;
        }
        // The printed save count is this constant, set after each successful save, not a counted
        // figure.
        requestsPerSave = 1;  // replace_schedule_slots: the whole version in one request
    }
    // Where a load's time goes: the load's steps one by one, each read cold (providers emptied).
    {
        const QString schoolId = session.schoolId;
        // Emptying the teacher, class and subject providers makes the next fetches go to the
        // backend, so each step below is timed cold.
        session.teachers.reset();
        session.classes.reset();
        session.subjects.reset();
        QElapsedTimer step;
        // Prints the time since the previous lap and restarts the timer, so each line covers only
        // the step just awaited.
        const auto lap = [&step](const char* what) {
            std::printf("  %-22s %5lld ms\n", what, (long long)step.restart());
        };
        std::printf("one load, step by step:\n");
        step.start();
        co_await session.teachers.fetchTeachers(schoolId);
        lap("teachers");
        co_await session.classes.fetchClasses(schoolId);
        lap("classes");
        co_await session.subjects.fetchSubjects(schoolId);
        lap("subjects");
        const Repositories& repos = session.repositories;
        const School school = co_await repos.school.fetchSchoolDataStrict(schoolId);
        lap("school");
        const int version = school.activeScheduleVersion;
        const QList<Lesson> lessons = co_await repos.lessons.fetchAllLessonsStrict(schoolId, version);
        lap("lessons");
        const ScheduleSlotRows rows = co_await repos.timetable.fetchMasterScheduleStrict(schoolId, version);
        lap("slots (embedded)");
        TimetableEditor& ed = state.editor();
        // The step-by-step load goes into the state's own editor, so its slot map is what the
        // summary line below counts.
        ed.setWorkDays(normalizeWorkDays(school.workDays), school.periodsCount);
        ed.loadRows(decodeSlotRows(rows));
        lap("slot map");
        // Lesson durations by id feed the conflict clean-up.
        QHash<QString, int> durations;
        for (const Lesson& l : lessons)
            durations.insert(l.id, l.duration);
        ed._cleanConflicts(durations);
        lap("clean-up");
        // Marking the loaded copy as saved is timed as its own step.
        ed.markSaved();
        lap("loaded copy");
    }
    std::printf("school %s: %lld entries, %lld lessons\n", qPrintable(session.schoolId),
                (long long)state.editor().slotMap().size(), (long long)state.lessons().size());
    // Sorts its copy of the times; the median is element size / 2, the middle of 5 rounds and the
    // upper middle of an even count.
    auto report = [](const char* what, QList<qint64> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-5s min %4lld ms  median %4lld ms  max %4lld ms\n", what, ms.first(), ms[ms.size() / 2], ms.last());
    };
    report("load", loads);
    report("save", saves);
    std::printf("save requests: %d\n", requestsPerSave);
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // write-instance OUT.json writes the generated school as JSON indented by one space and exits
    // without touching the backend.
    if (args.size() >= 3 && args[1] == "write-instance") {
        QFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        out.write(QByteArray::fromStdString(makeInstance().dump(1)));
        return 0;
    }
    // run hands the coroutine to execBenchmark, whose return value main returns.
    if (args.size() >= 2 && args[1] == "run")
        return execBenchmark(app, &run);
    std::fprintf(stderr,
                 "usage: bench_timetable write-instance OUT.json\n"
                 "       bench_timetable run --url URL --anon-key KEY --email E --password P [--rounds N]\n");
    // Any other call prints both usages and exits with code 2.
    return 2;
}
