#pragma once

class BackendClient;
class SubjectsProvider;
class TeachersProvider;

// What the teachers screen and its dialogs read; every pointer set.
struct TeacherInputs {
    BackendClient* client = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
};
