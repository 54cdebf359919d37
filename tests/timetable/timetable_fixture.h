#pragma once
// What the timetable tests share: the providers a state reads, a client that reaches nothing, prompts
// with neutral answers, and the rows a slot map or a bulk insert takes.
#include "logic/timetable/master_timetable_state.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "test_services.h"

#include <QTemporaryDir>

inline std::string s(const QString& t) { return t.toStdString(); }

inline QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

// The providers of a timetable state over `client`; a state's own fixture derives from it. The screens take
// timetableScreenInputs(services), the states timetableInputs().
using TimetableProviders = TestServices;

// A client whose address reaches nothing: for states that never write, or whose every write fails.
struct OfflineClient {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.json")};
    BackendClient client{"http://127.0.0.1:9", "anon", prefs};
};

// Every question answered "no" or with nothing, the messages recorded; a test overrides what it scripts.
class RecordingPrompts : public TimetablePrompts {
public:
    QStringList messages;

    void showMessage(const QString& text, PromptTone, int) override { messages << text; }
    QCoro::Task<bool> confirmSaveEmptySchedule() override { co_return false; }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()>) override { co_return false; }
    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo, std::optional<QPoint>) override {
        co_return ConflictChoice::Dismissed;
    }
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo) override { co_return SwapChoice::Dismissed; }
    void showErrorDialog(const QString&, const QString&) override {}
};

// A loaded row with its lesson embedded (subject s1, "رياضيات"); `teacher` empty for a vacant lesson.
inline Json row(const QString& lessonId, const QString& teacher, int day, int period, QStringList classes,
                int duration = 1, const QString& partner = {}) {
    Json l = Json::object();
    l["id"] = lessonId.toStdString();
    l["subject_id"] = "s1";
    l["teacher_id"] = teacher.isEmpty() ? Json(nullptr) : Json(teacher.toStdString());
    Json ids = Json::array();
    for (const QString& c : classes)
        ids.push_back(c.toStdString());
    l["class_ids"] = ids;
    l["duration"] = duration;
    if (!partner.isEmpty())
        l["partner_teacher_id"] = partner.toStdString();
    l["subject"] = Json{{"name", "رياضيات"}, {"default_color", "#1E88E5"}};
    Json r = Json::object();
    r["lesson_id"] = lessonId.toStdString();
    r["day_index"] = day;
    r["period_index"] = period;
    r["is_locked"] = false;
    r["lesson"] = l;
    return r;
}

// "lesson" or "lesson'" (a partner view) at the cell, "" when empty.
inline QString cellAt(const TimetableEditor& editor, const QString& teacher, int day, int period) {
    const SlotEntry* e = editor._findSlot(teacher, day, period);
    return e ? e->lessonId + (e->isPartnerView ? "'" : "") : QString();
}

// A stored row of version 1 for a bulk insert (which names the same columns in every row).
inline Json slotRow(const QString& lesson, int day, int period, bool locked = false) {
    Json r = Json::object();
    r["lesson_id"] = s(lesson);
    r["day_index"] = day;
    r["period_index"] = period;
    r["schedule_version"] = 1;
    r["is_locked"] = locked;
    r["assigned_room_id"] = nullptr;
    return r;
}
