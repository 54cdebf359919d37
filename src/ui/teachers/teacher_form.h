#pragma once

#include "data/models/ordered_map.h"
#include "data/models/teacher.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Day name to the 0-based periods marked unavailable, in the order they were marked.
using TimeOffMap = OrderedMap<QString, QList<int>>;

// The working state of the teacher dialog, kept apart from its widgets so that what a save stores can be
// checked without a window.
struct TeacherForm {
    std::optional<Teacher> original;  // the teacher being edited; none when adding
    QString name;
    QString notes;
    QColor color = QColor::fromRgb(0x21, 0x96, 0xF3);  // material blue 500
    std::optional<QString> subjectId;
    bool departmentHead = false;
    QStringList departmentSubjects;  // a set kept in insertion order
    std::optional<QString> readyNote;
    TimeOffMap unavailable;
    UnavailableSlots reasons;  // the stored slots with their reasons; never changed by the grid

    // The state an add (no teacher) or an edit opens with.
    static TeacherForm open(const std::optional<Teacher>& teacher);

    // The ready-note chips in the order shown, and the texts that open with their chip selected.
    static const QStringList& readyNoteChips();
    static const QStringList& readyNotesRecognised();

    void setDepartmentHead(bool on);
    void toggleDepartmentSubject(const QString& subjectId, bool selected);
    // A chip selected replaces the notes; deselected it empties them.
    void chooseReadyNote(const QString& note, bool selected);
    // Typing that differs from the chosen ready note drops the choice and keeps the text.
    void editNotes(const QString& text);

    // The save's checks after the field validation: the orange message that stops it, or none.
    std::optional<QString> departmentProblem() const;

    // The record handed to the provider.
    Teacher record() const;
    // The slots written: each day's periods, in order, with the reason stored for them (or null).
    UnavailableSlots unavailableToWrite() const;
};

// The unavailable cells a dialog changed, from `opened` (as it opened) to `edited`, applied to `stored`
// (what another machine stored since): the cells it made unavailable are added, with their reasons, the
// cells it freed are removed, every other cell stays as stored, with its reason. A day matches by its
// trimmed name (unavailableDayKey); a day left with no cell goes.
UnavailableSlots mergeUnavailableEdits(const UnavailableSlots& opened, const UnavailableSlots& edited,
                                       const UnavailableSlots& stored);
// The cells that differ from `from` to `to`, each named "الأحد الحصة 2": those `to` adds, those it frees.
struct UnavailableCellChanges {
    QStringList added;
    QStringList removed;
    bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
};
UnavailableCellChanges unavailableCellChanges(const UnavailableSlots& from, const UnavailableSlots& to);

// Marks or clears one cell: a day whose list empties is removed from the map.
void toggleTimeOffSlot(TimeOffMap& map, const QString& day, int period);

// A stored colour ("#RRGGBB" in either case) as an opaque colour; the grey of an unknown colour when it cannot be
// read.
QColor teacherColorFromStored(const QString& text);
// "#" and six lower-case hexadecimal digits.
QString teacherColorToStored(const QColor& color);

// The label of a teacher's main subject on its card.
QString teacherSubjectLabel(const Teacher& teacher, const QHash<QString, QString>& subjectNames);

// A failure's text as the save-error dialog shows it: a leading "Exception:" and the spaces after it
// removed, the whole text when that leaves nothing.
QString saveErrorMessage(const QString& errorText);
