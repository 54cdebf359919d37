// tavro-asc-read FILE: reads an aSc Timetables XML export as the import does and prints the encoding
// used, the size of each list and its first few names, the items left out or read with invalid bytes,
// or the reason it cannot be read. Exit status 0 only when the file was read.
#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int shown = 5;

QString problemText(const AscReadProblem& p)
{
    using Kind = AscReadProblem::Kind;
    QString text = QStringLiteral("%1 %2 %3 (line %4): ")
                       .arg(p.leftOut() ? QStringLiteral("left out") : QStringLiteral("read"), p.element, p.id)
                       .arg(p.line);
    switch (p.kind) {
    case Kind::NotANumber:
        return text + QStringLiteral("%1=\"%2\" is not a number").arg(p.attribute, p.value);
    case Kind::OutOfRange:
        return text + QStringLiteral("%1=\"%2\" is outside %3 … %4").arg(p.attribute, p.value).arg(p.low).arg(p.high);
    case Kind::DaysNotOne:
        return text + QStringLiteral("days=\"%1\" does not mark exactly one day").arg(p.value);
    case Kind::RepeatedId:
        return text + QStringLiteral("the id of an earlier %1").arg(p.element);
    case Kind::NotGiven:
        return text + QStringLiteral("no %1").arg(p.attribute);
    case Kind::TooManyIds:
        return text + QStringLiteral("%1 names %2 ids, the file has %3").arg(p.attribute, p.value).arg(p.high);
    case Kind::InvalidBytes:
        return text + QStringLiteral("holds invalid bytes");
    }
    return text;
}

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
    try {
        AscDecodedText decoded = decodeAscTimetableXml(readAscTimetableFileBytes(file));
        out << "encoding: " << (decoded.encoding.isEmpty() ? QStringLiteral("(empty file)") : decoded.encoding) << "\n";
        const AscTimetableData data = parseAscTimetableXml(std::move(decoded));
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
        if (!data.invalidBytesIn.isEmpty())
            out << "bytes not valid in " << data.invalidBytesIn << " were read as U+FFFD\n";
        for (const AscReadProblem& p : data.problems)
            out << problemText(p) << "\n";
    } catch (const AscTimetableParseException& e) {
        out.flush();
        err << e.toString() << "\n";
        return 1;
    }
    return 0;
}
