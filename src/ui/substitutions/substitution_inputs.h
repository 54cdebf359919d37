#pragma once

#include <QString>

class BackendClient;
class Browser;
class ClassesProvider;
class Clipboard;
class FileDialogs;
class PrintDialogs;
class SubjectsProvider;
class SubstitutionsProvider;
class TeachersProvider;

// What the substitutions screen and its tabs read. The client and the providers are always set; the
// print tab also opens its report in the browser, prints it and saves it; a sent report's page address
// goes to the clipboard.
struct SubstitutionInputs {
    BackendClient* client = nullptr;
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
