#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

// The lines of a question about another machine's change of what a dialog or screen writes: each names
// the field, what it held when loaded, what is stored now and what the user typed, every value kept in its
// own direction inside the Arabic line.
namespace changedelsewhere {

// "LABEL: كان A وأصبح B، وتعديلك C"; without `typed` (a field the user left as loaded, which the save
// keeps as stored) "LABEL: كان A وأصبح B". The values are shown texts of the records; each is isolated here.
QString fieldLine(const QString& label, const QString& loaded, const QString& stored,
                  const std::optional<QString>& typed = std::nullopt);

// A stored value as a question shows it: a text as it is, a number in digits, "—" for none.
QString valueText(const Json& value);

// The question's last line.
QString overQuestion();

}  // namespace changedelsewhere
