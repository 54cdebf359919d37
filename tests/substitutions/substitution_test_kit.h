#pragma once
// What the substitution tabs' backend tests share: a clipboard that records, the dialog on screen, dates,
// the message bar's text, and a school with two classes and the tabs' providers.
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "platform/clipboard.h"
#include "test_services.h"
#include "ui/shell/screen_inputs.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/substitution_inputs.h"

#include <QApplication>
#include <QDate>
#include <QWidget>

#include <string>

namespace subtest {

inline std::string s(const QString& v) {
    return v.toStdString();
}

class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override { last = text; }
    QString text() const override { return last; }
    QString last;
};

// The next day on or after today with that weekday (Qt: Monday 1 … Sunday 7).
inline QDate nextWeekday(int dayOfWeek) {
    const QDate today = QDate::currentDate();
    return today.addDays((dayOfWeek - today.dayOfWeek() + 7) % 7);
}

inline QString messageOf(QWidget* w) {
    return MessageBar::of(w)->current().text;
}

// A new school with a subject and the classes "أول أ" and "أول ب", and the tabs' inputs as the application
// hands them, over its owner's client; a sent report's document goes to `clipboard`.
struct RecordsSchool {
    explicit RecordsSchool(const TestBackend& backend) : o(backend), services(o.client()) {
        subject = o.subject();
        classA = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "أول أ"}, {"display_order", 1}}));
        classB = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "أول ب"}, {"display_order", 2}}));
        ctx = substitutionInputs(services.services);
        ctx.reportPageBaseUrl = backend.url();
        ctx.clipboard = &clipboard;
    }

    // A slot of the first timetable version.
    QString slot(const QString& lesson, int day, int period) const {
        return OwnerSession::idOf(o.insertOne("schedule_slots", Json{{"lesson_id", s(lesson)},
                                                                    {"schedule_version", 1},
                                                                    {"day_index", day},
                                                                    {"period_index", period}}));
    }

    OwnerSession o;
    TestServices services;  // the repositories and the providers over the owner's client
    TeachersProvider& teachers = services.teachers;
    SubjectsProvider& subjects = services.subjects;
    ClassesProvider& classes = services.classes;
    SubstitutionsProvider& substitutions = services.substitutions;
    RecordingClipboard clipboard;
    SubstitutionInputs ctx;
    QString subject, classA, classB;
};

}  // namespace subtest
