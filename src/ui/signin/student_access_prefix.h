#pragma once

#include "utils/json.h"

#include <QString>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

// Inserts a school row with a drawn five-digit student access prefix ("00000" to "99999"), which the
// backend keeps unique: `insert` writes the row with the prefix it is given and yields the inserted
// row. A refusal because that prefix is taken draws again, at most 40 attempts in all; the 40th
// refusal, and any other failure at once, reaches the caller. `draw` (0 to 99999) replaces the
// random source in tests.
QCoro::Task<Json> runSchoolInsertWithUniqueStudentPrefix(std::function<QCoro::Task<Json>(QString prefix)> insert,
                                                         std::function<int()> draw = {});

// The prefix as stored: five digits with leading zeros (42 → "00042").
QString formatStudentAccessPrefix(int number);

// Whether a failure is a uniqueness conflict on the student access prefix. Conflicts on other columns
// (the owner's single school) are not: drawing another prefix cannot resolve them.
bool isStudentPrefixConflict(const QString& failureText);
bool isStudentPrefixConflict(const std::exception_ptr& failure);

// Whether a failure is a uniqueness conflict on the school's owner: another school for this owner was
// created meanwhile.
bool isSchoolOwnerConflict(const std::exception_ptr& failure);
