#pragma once

#include <QString>

class Browser;
class ClassesProvider;
class Clipboard;
class FileDialogs;
class HttpTransport;
class PrintDialogs;
class SchoolRepository;
class SubjectsProvider;
class SubstitutionsProvider;
class TeachersProvider;

// What the substitutions screen and its tabs read. The school's repository, the transport and the
// providers are always set: the records, their details and the slots are read through the substitutions
// provider, the school's row (work days, branding colour, the reports' heading) through the school's
// repository, and the daily reports are sent over the transport. The print tab also opens its report in the
// browser, prints it and saves it; a sent report's page address goes to the clipboard.
struct SubstitutionInputs {
    const SchoolRepository* school = nullptr;
    HttpTransport* transport = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    SubstitutionsProvider* substitutions = nullptr;
    QString reportPageBaseUrl;  // where the daily report pages are served
    Browser* browser = nullptr;
    FileDialogs* fileDialogs = nullptr;
    Clipboard* clipboard = nullptr;
    PrintDialogs* printDialogs = nullptr;
};
