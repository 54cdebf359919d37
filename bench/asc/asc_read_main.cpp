// tavro-asc-read FILE: reads an aSc Timetables XML export as the import does and prints the encoding
// used, the size of each list and its first few names, or the reason it cannot be read.
// Exit status 0 only when the file was read.
#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int shown = 5;

template<typename Record, typename NameOf>
void printList(QTextStream& out, const char* label, const QList<Record>& items, NameOf nameOf)
{
    out << label << ": " << items.size();
    QStringList names;
    for (qsizetype i = 0; i < items.size() && i < shown; ++i)
        names.append(nameOf(items.at(i)));
    if (!names.isEmpty())
        out << "  (" << names.join(QStringLiteral(", ")) << (items.size() > shown ? ", …" : "") << ")";
    out << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        err << "usage: tavro-asc-read FILE\n";
        return 2;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << args.first() << ": " << file.errorString() << "\n";
        return 1;
    }
    const AscDecodedText decoded = decodeAscTimetableXml(file.readAll());
    out << "encoding: " << (decoded.encoding.isEmpty() ? QStringLiteral("(empty file)") : decoded.encoding) << "\n";
    try {
        const AscTimetableData data = parseAscTimetableXmlString(decoded.text);
        out << "aSc version: " << data.ascVersion.value_or(QStringLiteral("-")) << "\n";
        printList(out, "periods", data.periods, [](const AscPeriod& p) {
            return p.name.value_or(QString::number(p.number));
        });
        printList(out, "subjects", data.subjects, [](const AscSubject& s) { return s.name; });
        printList(out, "teachers", data.teachers, [](const AscTeacher& t) { return t.name; });
        printList(out, "classes", data.classes, [](const AscClass& c) { return c.name; });
        printList(out, "classrooms", data.classrooms, [](const AscClassroom& c) { return c.name; });
        printList(out, "lessons", data.lessons, [](const AscLesson& l) { return l.id; });
        printList(out, "cards", data.cards, [](const AscCard& c) {
            return QStringLiteral("%1@%2:%3").arg(c.lessonId).arg(c.period).arg(c.daysMask);
        });
    } catch (const AscTimetableParseException& e) {
        out.flush();
        err << e.toString() << "\n";
        return 1;
    }
    return 0;
}
