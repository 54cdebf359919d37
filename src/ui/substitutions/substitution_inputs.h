#pragma once

#include <QString>

class BackendClient;
class Browser;
class ClassesProvider;
class SubjectsProvider;
class SubstitutionsProvider;
class TeachersProvider;

// What the substitutions screen and its tabs read. The client and the providers are always set; the
// print tab also opens its report in the browser.
struct SubstitutionInputs {
    BackendClient* client = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    SubstitutionsProvider* substitutions = nullptr;
    QString reportPageBaseUrl;  // where the daily report pages are served
    Browser* browser = nullptr;
};
