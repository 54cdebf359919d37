#include "data/asc/asc_timetable_parser.h"

#include "utils/xml_tree.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcAsc, "tavro.asc", QtInfoMsg)

using Attr = std::optional<QString>;

QString trimmedOrEmpty(const Attr& value)
{
    return value ? value->trimmed() : QString();
}

bool nonEmpty(const Attr& value)
{
    return value && !value->isEmpty();
}

// A whole decimal number with blanks allowed around it; nothing for absent or other text.
std::optional<qint64> integerOf(const Attr& value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 n = value->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

// A period of the day counts from 1; a number too large for one is no period anyone means.
bool isPeriodNumber(qint64 n)
{
    return n >= 1 && n <= std::numeric_limits<int>::max();
}

// A decimal real number with blanks allowed around it; infinities and not-a-number count as nothing.
std::optional<double> numberOf(const Attr& value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double n = value->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    return n;
}

// An id list: split at commas, each piece trimmed, empty pieces left out, repeats kept.
QStringList _splitIds(const Attr& value)
{
    QStringList ids;
    if (!value)
        return ids;
    for (const QString& piece : value->split(QLatin1Char(','))) {
        const QString id = piece.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

std::optional<AscPeriod> readPeriod(const XmlNode& e)
{
    const Attr name = e.attributeValue(QStringLiteral("name"));
    std::optional<qint64> number = integerOf(e.attributeValue(QStringLiteral("period")));
    if (!number)
        number = integerOf(name);
    if (!isPeriodNumber(number.value_or(0)))
        return std::nullopt;
    return AscPeriod{static_cast<int>(*number), name};
}

std::optional<AscSubject> readSubject(const XmlNode& e)
{
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscSubject{*id, trimmedOrEmpty(e.attributeValue(QStringLiteral("name")))};
}

std::optional<AscTeacher> readTeacher(const XmlNode& e)
{
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    QString name = trimmedOrEmpty(e.attributeValue(QStringLiteral("name")));
    if (name.isEmpty())
        name = (trimmedOrEmpty(e.attributeValue(QStringLiteral("firstname"))) + QLatin1Char(' ')
                + trimmedOrEmpty(e.attributeValue(QStringLiteral("lastname"))))
                   .trimmed();
    if (name.isEmpty())
        name = QStringLiteral("(بدون اسم)");
    return AscTeacher{*id, name, e.attributeValue(QStringLiteral("color")),
                      e.attributeValue(QStringLiteral("mobile"))};
}

// The trimmed name, else the trimmed short name, else the fallback label followed by the id.
QString nameOrShort(const XmlNode& e, const QString& id, const QString& fallbackLabel)
{
    QString name = trimmedOrEmpty(e.attributeValue(QStringLiteral("name")));
    if (name.isEmpty())
        name = trimmedOrEmpty(e.attributeValue(QStringLiteral("short")));
    if (name.isEmpty())
        name = fallbackLabel + id;
    return name;
}

std::optional<AscClass> readClass(const XmlNode& e)
{
    // Classes are listed under <classes>; a <class> elsewhere (a reference inside another element)
    // is not a class of the school.
    if (!e.parent || e.parent->name != QLatin1String("classes"))
        return std::nullopt;
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscClass{*id, nameOrShort(e, *id, QStringLiteral("فصل "))};
}

std::optional<AscClassroom> readClassroom(const XmlNode& e)
{
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscClassroom{*id, nameOrShort(e, *id, QStringLiteral("قاعة "))};
}

std::optional<AscGrade> readGrade(const XmlNode& e)
{
    const QString name = trimmedOrEmpty(e.attributeValue(QStringLiteral("name")));
    if (name.isEmpty())
        return std::nullopt;
    return AscGrade{name};
}

std::optional<AscGroup> readGroup(const XmlNode& e)
{
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id) || !nonEmpty(e.attributeValue(QStringLiteral("classid"))))
        return std::nullopt;
    QString name = trimmedOrEmpty(e.attributeValue(QStringLiteral("name")));
    if (name.isEmpty())
        name = QStringLiteral("مجموعة ") + *id;
    return AscGroup{*id, name};
}

std::optional<AscLesson> readLesson(const XmlNode& e)
{
    const Attr id = e.attributeValue(QStringLiteral("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    AscLesson lesson;
    lesson.id = *id;
    lesson.classIds = _splitIds(e.attributeValue(QStringLiteral("classids")));
    lesson.subjectId = e.attributeValue(QStringLiteral("subjectid")).value_or(QString());
    lesson.teacherIds = _splitIds(e.attributeValue(QStringLiteral("teacherids")));
    const qint64 perCard = integerOf(e.attributeValue(QStringLiteral("periodspercard"))).value_or(1);
    lesson.periodsPerCard = static_cast<int>(std::clamp<qint64>(perCard, 1, std::numeric_limits<int>::max()));
    lesson.periodsPerWeek = numberOf(e.attributeValue(QStringLiteral("periodsperweek"))).value_or(0.0);
    return lesson;
}

std::optional<AscCard> readCard(const XmlNode& e)
{
    const Attr lessonId = e.attributeValue(QStringLiteral("lessonid"));
    const qint64 period = integerOf(e.attributeValue(QStringLiteral("period"))).value_or(0);
    const Attr days = e.attributeValue(QStringLiteral("days"));
    if (!nonEmpty(lessonId) || !isPeriodNumber(period) || !nonEmpty(days))
        return std::nullopt;
    const Attr weeks = e.attributeValue(QStringLiteral("weeks"));
    return AscCard{*lessonId, static_cast<int>(period), *days, _splitIds(e.attributeValue(QStringLiteral("classroomids"))),
                   weeks ? weeks->trimmed() : QString()};
}

// One walk over the tree per kind of element, keeping the valid ones in document order.
template<typename Record, typename Reader>
QList<Record> gather(const XmlNode& root, const QString& elementName, Reader read)
{
    QList<Record> out;
    for (const XmlNode* e : root.descendants(elementName))
        if (std::optional<Record> r = read(*e))
            out.append(std::move(*r));
    return out;
}

}  // namespace

AscTimetableData parseAscTimetableXmlString(const QString& input)
{
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    std::shared_ptr<XmlNode> root;
    try {
        root = parseXml(text);
    } catch (const XmlError& e) {
        throw AscTimetableParseException(QStringLiteral("XML غير صالح: "), e.description());
    }
    if (root->name != QLatin1String("timetable"))
        throw AscTimetableParseException(QStringLiteral("الجذر المتوقع timetable وليس "), root->name);

    AscTimetableData data;
    data.ascVersion = root->attributeValue(QStringLiteral("ascttversion"));
    data.periods = gather<AscPeriod>(*root, QStringLiteral("period"), readPeriod);
    std::stable_sort(data.periods.begin(), data.periods.end(),
                     [](const AscPeriod& a, const AscPeriod& b) { return a.number < b.number; });
    data.subjects = gather<AscSubject>(*root, QStringLiteral("subject"), readSubject);
    data.teachers = gather<AscTeacher>(*root, QStringLiteral("teacher"), readTeacher);
    data.classes = gather<AscClass>(*root, QStringLiteral("class"), readClass);
    data.classrooms = gather<AscClassroom>(*root, QStringLiteral("classroom"), readClassroom);
    data.grades = gather<AscGrade>(*root, QStringLiteral("grade"), readGrade);
    data.groups = gather<AscGroup>(*root, QStringLiteral("group"), readGroup);
    data.lessons = gather<AscLesson>(*root, QStringLiteral("lesson"), readLesson);
    data.cards = gather<AscCard>(*root, QStringLiteral("card"), readCard);
    qCDebug(lcAsc) << "aSc export read:" << data.periods.size() << "periods," << data.subjects.size()
                   << "subjects," << data.teachers.size() << "teachers," << data.classes.size() << "classes,"
                   << data.lessons.size() << "lessons," << data.cards.size() << "cards";
    return data;
}
