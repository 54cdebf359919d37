#pragma once

class ClassesProvider;
class ClassroomsProvider;
class LessonsProvider;
class LessonsRepository;
class Preferences;
class SchoolRepository;
class SubjectsProvider;
class TeachersProvider;

// What the study plan, the plan matrix and their dialogs read. The repositories and the teachers, subjects
// and classes are always set; the lesson dialog also reads the classrooms, the lessons and the remembered
// choices (its add mode).
struct PlanInputs {
    const SchoolRepository* school = nullptr;              // the school row: version, periods, days, colour
    const LessonsRepository* lessonsRepository = nullptr;  // the stored lessons and their slots
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    ClassroomsProvider* classrooms = nullptr;
    LessonsProvider* lessons = nullptr;
    Preferences* prefs = nullptr;
};
