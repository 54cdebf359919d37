#pragma once

#include <QString>

// A number and the noun it counts, in the form Arabic gives that number: one and two stand alone ("فترة
// واحدة", "فترتان"), 3 to 10 take the plural ("5 فترات"), 11 to 99 the singular ("11 فترة"); past a hundred
// the last two digits decide (103 فترات, 111 فترة), and 0, a whole hundred, 101 and 102 take the singular.
namespace arabiccount {

struct Noun {
    QString one;         // the whole phrase for one: "فترة واحدة"
    QString two;         // the whole phrase for two (the dual): "فترتان"
    QString twoOblique;  // the dual as an object or after a preposition: "فترتين"
    QString few;         // after 3 to 10: "فترات"
    QString many;        // after 0, 11 to 99, 100, 101, 102: "فترة"
};

enum class Case {
    Subject,  // "أُعيدت فترتان"
    Object,   // "يُعيد فترتين", "من فترتين"
};

QString count(long long n, const Noun& noun, Case grammaticalCase = Case::Subject);

// The nouns the messages count, in the nominative.
const Noun& period();         // فترة
const Noun& missingPeriod();  // فترة ناقصة
const Noun& lesson();         // حصة
const Noun& planLine();       // سطر خطة
const Noun& lessonLine();     // سطر درس
const Noun& line();           // سطر
const Noun& times();          // مرة
const Noun& item();           // عنصر

}  // namespace arabiccount
