#pragma once

#include <QString>

class BackendClient;
class SubstitutionsProvider;
class SubjectsProvider;
class TeachersProvider;
class ClassesProvider;

// What the substitution tabs work with: the backend client, the providers and the report page's address.
// The application's come from the provider registry and the settings; tests give their own.
struct SubstitutionsContext {
    BackendClient* client = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    SubstitutionsProvider* substitutions = nullptr;
    QString reportPageBaseUrl;

    static SubstitutionsContext app();
};
