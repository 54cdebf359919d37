#pragma once

class BackendClient;
class Clipboard;
class FileDialogs;
class PrintDialogs;
class SubjectsProvider;
class TeachersProvider;

// What the teachers screen and its dialogs read; every pointer set.
struct TeacherInputs {
    BackendClient* client = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    Clipboard* clipboard = nullptr;        // the import dialog's pasted table
    FileDialogs* fileDialogs = nullptr;    // where the teachers' spreadsheet is saved
    PrintDialogs* printDialogs = nullptr;  // the teachers' login cards
};
