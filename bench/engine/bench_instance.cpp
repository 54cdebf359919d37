/*
 * Loads a benchmark instance from a JSON file. readFile reads and parses the bytes, then fromJson
 * requires an object whose "school" member is an object. Each list is filled through rowsOf with
 * that row type's fromJson. The "slots" list is kept as raw JSON. Any shape or read failure is
 * thrown as FormatError.
 */
#include "bench_instance.h"

#include <QFile>

namespace {

// A null member gives an empty list, so a missing list is fine, but a present non-array throws.
// The key is named in the message, e.g. instance: "lessons" is not a list.
template <typename T>
QList<T> rowsOf(const Json& doc, const char* key)
{
    const Json& rows = json::member(doc, key);
    if (rows.is_null())
        return {};
    if (!rows.is_array())
        throw FormatError(std::string("instance: \"") + key + "\" is not a list");
    QList<T> out;
    out.reserve(qsizetype(rows.size()));
    for (const Json& row : rows)
        out.append(T::fromJson(row));
    return out;
}

}  // namespace

// Counts weekly periods, not lessons: two lessons with weeklyLessons 3 and 2 give 5.
int BenchInstance::weeklyTotal() const
{
    int total = 0;
    for (const Lesson& l : lessons)
        total += l.weeklyLessons;
    return total;
}

BenchInstance BenchInstance::fromJson(const Json& doc)
{
    if (!doc.is_object() || !json::member(doc, "school").is_object())
        throw FormatError("instance: not an object with a \"school\" row");
    BenchInstance inst;
    inst.school = School::fromJson(doc.at("school"));
    inst.teachers = rowsOf<Teacher>(doc, "teachers");
    inst.subjects = rowsOf<SubjectModel>(doc, "subjects");
    inst.classes = rowsOf<ClassModel>(doc, "classes");
    inst.classrooms = rowsOf<ClassroomModel>(doc, "classrooms");
    inst.lessons = rowsOf<Lesson>(doc, "lessons");
    // Slots are kept as JSON rows without conversion, and a null member leaves slotRows at its
    // default.
    const Json& slotList = json::member(doc, "slots");
    if (!slotList.is_null() && !slotList.is_array())
        throw FormatError("instance: \"slots\" is not a list");
    if (slotList.is_array())
        inst.slotRows = slotList;
    return inst;
}

BenchInstance BenchInstance::readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()).toStdString());
    return fromJson(json::parse(f.readAll()));
}
