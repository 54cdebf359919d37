#include "utils/arabic_count.h"

namespace arabiccount {

QString count(long long n, const Noun& noun) {
    if (n == 1)
        return noun.one;
    if (n == 2)
        return noun.two;
    const long long lastTwo = (n < 0 ? -n : n) % 100;
    const QString& word = lastTwo >= 3 && lastTwo <= 10 ? noun.few : noun.many;
    return QString::number(n) + QLatin1Char(' ') + word;
}

const Noun& period() {
    static const Noun noun{QStringLiteral("فترة واحدة"), QStringLiteral("فترتان"), QStringLiteral("فترات"),
                           QStringLiteral("فترة")};
    return noun;
}

const Noun& missingPeriod() {
    static const Noun noun{QStringLiteral("فترة ناقصة واحدة"), QStringLiteral("فترتان ناقصتان"),
                           QStringLiteral("فترات ناقصة"), QStringLiteral("فترة ناقصة")};
    return noun;
}

const Noun& lesson() {
    static const Noun noun{QStringLiteral("حصة واحدة"), QStringLiteral("حصتان"), QStringLiteral("حصص"),
                           QStringLiteral("حصة")};
    return noun;
}

const Noun& missingLesson() {
    static const Noun noun{QStringLiteral("حصة ناقصة واحدة"), QStringLiteral("حصتان ناقصتان"),
                           QStringLiteral("حصص ناقصة"), QStringLiteral("حصة ناقصة")};
    return noun;
}

const Noun& planLine() {
    static const Noun noun{QStringLiteral("سطر خطة واحد"), QStringLiteral("سطرا خطة"), QStringLiteral("أسطر خطة"),
                           QStringLiteral("سطر خطة")};
    return noun;
}

const Noun& line() {
    static const Noun noun{QStringLiteral("سطر واحد"), QStringLiteral("سطران"), QStringLiteral("أسطر"),
                           QStringLiteral("سطر")};
    return noun;
}

const Noun& times() {
    static const Noun noun{QStringLiteral("مرة واحدة"), QStringLiteral("مرتان"), QStringLiteral("مرات"),
                           QStringLiteral("مرة")};
    return noun;
}

}  // namespace arabiccount
