#include "utils/arabic_count.h"

namespace arabiccount {

QString count(long long n, const Noun& noun, Case grammaticalCase) {
    if (n == 1)
        return noun.one;
    if (n == 2)
        return grammaticalCase == Case::Object ? noun.twoOblique : noun.two;
    const long long lastTwo = (n < 0 ? -n : n) % 100;
    const QString& word = lastTwo >= 3 && lastTwo <= 10 ? noun.few : noun.many;
    return QString::number(n) + QLatin1Char(' ') + word;
}

// One, two, two as an object, few, many.
#define ARABIC_NOUN(name, one, two, twoOblique, few, many)                                                  \
    const Noun& name() {                                                                                   \
        static const Noun noun{QStringLiteral(one), QStringLiteral(two), QStringLiteral(twoOblique),        \
                               QStringLiteral(few), QStringLiteral(many)};                                  \
        return noun;                                                                                       \
    }

ARABIC_NOUN(period, "فترة واحدة", "فترتان", "فترتين", "فترات", "فترة")
ARABIC_NOUN(missingPeriod, "فترة ناقصة واحدة", "فترتان ناقصتان", "فترتين ناقصتين", "فترات ناقصة", "فترة ناقصة")
ARABIC_NOUN(lesson, "حصة واحدة", "حصتان", "حصتين", "حصص", "حصة")
ARABIC_NOUN(planLine, "سطر خطة واحد", "سطرا خطة", "سطري خطة", "أسطر خطة", "سطر خطة")
ARABIC_NOUN(lessonLine, "سطر درس واحد", "سطرا درس", "سطري درس", "أسطر درس", "سطر درس")
ARABIC_NOUN(line, "سطر واحد", "سطران", "سطرين", "أسطر", "سطر")
ARABIC_NOUN(times, "مرة واحدة", "مرتان", "مرتين", "مرات", "مرة")
ARABIC_NOUN(item, "عنصر واحد", "عنصران", "عنصرين", "عناصر", "عنصر")

#undef ARABIC_NOUN

}  // namespace arabiccount
