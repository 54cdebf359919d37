#pragma once

class Clipboard;
class FileDialogs;
class PrintDialogs;
class SchoolRepository;
class SubjectsProvider;
class TeachersProvider;

// What the teachers screen and its dialogs read; every pointer set.
struct TeacherInputs {
    const SchoolRepository* school = nullptr;  // the school row: branding colour, name, periods and days
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    Clipboard* clipboard = nullptr;        // the import dialog's pasted table
    FileDialogs* fileDialogs = nullptr;    // where the teachers' spreadsheet is saved
    PrintDialogs* printDialogs = nullptr;  // the teachers' login cards
};
