#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The five room types: the value stored in `room_type`, how the add dialog offers it and how a room card
// marks it.
struct RoomType {
    QString value;
    QString dialogLabel;
    QString dialogIcon;
    QString cardLabel;
    QString cardIcon;
};

// In the add dialog's order: normal, lab, computer, gym, art.
const QList<RoomType>& roomTypes();
// The type of a stored value; any value that is none of the five is shown as "normal".
const RoomType& roomTypeOf(const QString& value);
// The card's stripe and badge colour: only lab, computer and gym have their own; every other type grey.
QColor roomTypeColor(const QString& value);

// The maximum of concurrent lessons typed in the constraints dialog: empty (after trimming) is 999, no
// limit; a whole number of at least 1 is itself; anything else is refused (none).
std::optional<int> parseMaxConcurrentLessons(const QString& text);
// What the field shows for a stored maximum: nothing for 999, else its digits.
QString maxConcurrentLessonsText(int maxConcurrentLessons);
