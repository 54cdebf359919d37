#pragma once
// The benchmark school's aSc Timetables export: 80 teachers, 40 classes, 20 rooms, 30 subjects, and plan
// lines of ten cards each over five days and six periods (600 lines, 6,000 cards in the benchmark; fewer
// where a test imports the same school).
#include <QByteArray>
#include <QChar>
#include <QRandomGenerator>
#include <QString>

namespace asc_large_export {

constexpr int Teachers = 80, Classes = 40, Rooms = 20, Subjects = 30, CardsPerLesson = 10;

inline QString hexId(char kind, int i) {
    return QStringLiteral("%1%2").arg(QChar::fromLatin1(kind)).arg(i, 7, 16, QLatin1Char('0')).toUpper();
}

}  // namespace asc_large_export

// The export: `lessons` plan lines (600 in the benchmark) of ten cards each.
inline QByteArray largeAscExport(int lessons = 600) {
    using namespace asc_large_export;
    QString x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timetable ascttversion=\"2024.13.2\" importtype=\"database\">\n";
    x += "<periods>\n";
    for (int p = 1; p <= 6; ++p)
        x += QStringLiteral("<period name=\"%1\" short=\"%1\" period=\"%1\"/>\n").arg(p);
    x += "</periods>\n<subjects>\n";
    for (int i = 0; i < Subjects; ++i)
        x += QStringLiteral("<subject id=\"%1\" name=\"مادة %2\" short=\"م%2\"/>\n").arg(hexId('S', i)).arg(i + 1);
    x += "</subjects>\n<teachers>\n";
    // Numbers are unique across the backend: draw them so that a second run does not collide.
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < Teachers; ++i) {
        const QString mobile = i % 2 ? QStringLiteral("05%1").arg(random->bounded(100000000), 8, 10, QLatin1Char('0'))
                                     : QString();
        x += QStringLiteral("<teacher id=\"%1\" name=\"المعلم %2\" short=\"T%2\" color=\"#%3\" mobile=\"%4\"/>\n")
                 .arg(hexId('T', i)).arg(i + 1).arg(random->bounded(0x1000000), 6, 16, QLatin1Char('0')).arg(mobile);
    }
    x += "</teachers>\n<classrooms>\n";
    for (int i = 0; i < Rooms; ++i)
        x += QStringLiteral("<classroom id=\"%1\" name=\"قاعة %2\" short=\"ق%2\"/>\n").arg(hexId('R', i)).arg(i + 1);
    x += "</classrooms>\n<classes>\n";
    for (int i = 0; i < Classes; ++i)
        x += QStringLiteral("<class id=\"%1\" name=\"الفصل %2\" short=\"ف%2\"/>\n").arg(hexId('C', i)).arg(i + 1);
    x += "</classes>\n<lessons>\n";
    for (int i = 0; i < lessons; ++i) {
        // One lesson in twenty is merged over two classes; one in ten has a partner teacher.
        QString classes = hexId('C', i % Classes);
        if (i % 20 == 0)
            classes += "," + hexId('C', (i + 1) % Classes);
        QString teachers = hexId('T', i % Teachers);
        if (i % 10 == 0)
            teachers += "," + hexId('T', (i + 7) % Teachers);
        x += QStringLiteral("<lesson id=\"%1\" classids=\"%2\" subjectid=\"%3\" teacherids=\"%4\" "
                            "periodspercard=\"1\" periodsperweek=\"%5.0\"/>\n")
                 .arg(hexId('L', i), classes, hexId('S', i % Subjects), teachers)
                 .arg(CardsPerLesson);
    }
    x += "</lessons>\n<cards>\n";
    for (int i = 0; i < lessons; ++i)
        for (int k = 0; k < CardsPerLesson; ++k) {
            QString days = QStringLiteral("00000");
            days[k % 5] = QLatin1Char('1');
            const int period = (k / 5 + i) % 6 + 1;
            x += QStringLiteral("<card lessonid=\"%1\" period=\"%2\" days=\"%3\" classroomids=\"%4\"/>\n")
                     .arg(hexId('L', i)).arg(period).arg(days, hexId('R', i % Rooms));
        }
    x += "</cards>\n</timetable>\n";
    return x.toUtf8();
}
