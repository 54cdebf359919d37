#include "ui/resources/room_types.h"

#include "data/models/classroom_model.h"

#include <limits>

const QList<RoomType>& roomTypes() {
    static const QList<RoomType> types{
        {QStringLiteral("normal"), QStringLiteral("فصل عادي"), QStringLiteral("co_present"), QStringLiteral("فصل دراسي"),
         QStringLiteral("meeting_room")},
        {QStringLiteral("lab"), QStringLiteral("مختبر علوم"), QStringLiteral("science"), QStringLiteral("مختبر"),
         QStringLiteral("science")},
        {QStringLiteral("computer"), QStringLiteral("معمل حاسوب"), QStringLiteral("computer"), QStringLiteral("حاسوب"),
         QStringLiteral("computer")},
        {QStringLiteral("gym"), QStringLiteral("صالة رياضية"), QStringLiteral("sports_basketball"),
         QStringLiteral("رياضة"), QStringLiteral("sports_basketball")},
        {QStringLiteral("art"), QStringLiteral("مرسم / فنون"), QStringLiteral("palette"), QStringLiteral("فنية"),
         QStringLiteral("palette")},
    };
    return types;
}

const RoomType& roomTypeOf(const QString& value) {
    for (const RoomType& t : roomTypes())
        if (t.value == value)
            return t;
    return roomTypes().front();
}

QColor roomTypeColor(const QString& value) {
    if (value == QLatin1String("lab"))
        return QColor(0xE1, 0xBE, 0xE7);
    if (value == QLatin1String("computer"))
        return QColor(0xBB, 0xDE, 0xFB);
    if (value == QLatin1String("gym"))
        return QColor(0xFF, 0xE0, 0xB2);
    return QColor(0xEE, 0xEE, 0xEE);
}

std::optional<int> parseMaxConcurrentLessons(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ClassroomModel::unlimitedConcurrentLessons;
    // Digits only (an optional sign is read so that "-1" is refused as below 1, not as letters).
    bool ok = false;
    const long long value = trimmed.toLongLong(&ok, 10);
    if (!ok || value < 1 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QString maxConcurrentLessonsText(int maxConcurrentLessons) {
    return maxConcurrentLessons == ClassroomModel::unlimitedConcurrentLessons ? QString()
                                                                              : QString::number(maxConcurrentLessons);
}
