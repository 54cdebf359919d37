#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// The outcome of a bulk PIN run: teachers without a valid login number are skipped, all listed.
struct BulkPinGenerationResult {
    int updatedCount = 0;
    int skippedCount = 0;
    QStringList skippedNames;
};

// A bulk run stopped by a write that failed: the teachers before it keep what they were given. what() is
// the failure's own text.
struct CredentialRunStopped : std::runtime_error {
    CredentialRunStopped(int storedBefore, QString teacherName, const QString& why)
        : std::runtime_error(why.toStdString()), storedBefore(storedBefore), teacherName(std::move(teacherName)) {}
    int storedBefore;
    QString teacherName;
};

// The outcome of a bulk login-number run.
struct BulkPhoneGenerationResult {
    int assignedCount = 0;
    int skippedCount = 0;  // teachers that kept their valid number (0 when every number is replaced)
};

// A uniform integer in [lowest, highest]; the credentials draw every digit through one. Tests inject
// their own to reach the draw cap and to fix leading digits.
using CredentialDigitSource = std::function<int(int lowest, int highest)>;
// The secure source: QRandomGenerator::system().
CredentialDigitSource systemCredentialDigitSource();

// Six digits, each uniform in 0..9; leading zeros kept.
QString drawLoginPin(const CredentialDigitSource& digits);
// Twelve digits, the first in 1..9 so the number is its own normalised form.
QString drawLoginNumber(const CredentialDigitSource& digits);
// A login PIN as issued: exactly six ASCII digits.
bool isSixDigitPin(const QString& pin);

// The login number as typed: digits, with plus signs, spaces and dashes that the write strips. It holds
// at most this many digits; the separators do not count.
inline constexpr int kLoginNumberDigitsAtMost = 15;
// Whether `typed` is such a number (or part of one, or empty): nothing but digits (Latin, Arabic-Indic or
// Persian) and those separators, and no more digits than the number holds.
bool isLoginNumberInput(const QString& typed);
