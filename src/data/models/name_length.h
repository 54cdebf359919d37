#pragma once

// The longest name of a school, teacher, subject, class, room or saved copy of a timetable that the database
// holds: longer than any a school uses. The fields that edit these names stop there, and imports cut a
// longer name to it.
inline constexpr int kMaxNameLength = 200;
