#pragma once

#include <QString>

#include <exception>

// The text a failure shows after "…: " in the timetable editors' messages and on their load page. Each
// refusal of the backend the editors can meet reads as one Arabic sentence of what happened and what to do,
// keyed by its code (the server's own text, in English, stays in the debug log); the refusals that already
// read in Arabic (another save's changes, the school's lock, a busy server, a request too large) and a
// failure without an answer (its connection text) keep their text, and so do the application's own
// failures written in Arabic. Anything else reads as a plain Arabic sentence with its code.
QString timetableFailureText(const std::exception& error);
// The same for a captured failure.
QString timetableFailureText(std::exception_ptr error);
