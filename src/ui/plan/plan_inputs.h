#pragma once

class BackendClient;
class ClassesProvider;
class ClassroomsProvider;
class LessonsProvider;
class Preferences;
class SubjectsProvider;
class TeachersProvider;

// What the study plan, the plan matrix and their dialogs read. The client and the teachers, subjects and
// classes are always set; the lesson dialog also reads the classrooms, the lessons and the remembered
// choices (its add mode).
struct PlanInputs {
    BackendClient* client = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    ClassroomsProvider* classrooms = nullptr;
    LessonsProvider* lessons = nullptr;
    Preferences* prefs = nullptr;
};
