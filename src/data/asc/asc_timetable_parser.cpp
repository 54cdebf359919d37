#include "data/asc/asc_timetable_parser.h"

#include <QHash>
#include <QIODevice>
#include <QLoggingCategory>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcAsc, "tavro.asc", QtInfoMsg)

using Attr = std::optional<QString>;
using Kind = AscReadProblem::Kind;

// The day of an export that lists no periods: no school day holds more periods than it has hours.
constexpr int periodsOfAnyDay = 24;
// The week of an export whose cards give no days mask.
constexpr int daysOfAnyWeek = 7;

const QChar invalidByteMark(0xFFFD);

AscReadProblem problemOf(Kind kind)
{
    AscReadProblem p;
    p.kind = kind;
    return p;
}

// One element as the reader stands on its start tag.
struct Element {
    const QXmlStreamAttributes& attributes;
    QStringView parent;  // the enclosing element's local name
    qint64 line = 0;

    Attr attributeValue(QLatin1StringView name) const
    {
        if (!attributes.hasAttribute(name))
            return std::nullopt;
        return attributes.value(name).toString();
    }
    bool holdsInvalidBytes() const
    {
        return std::any_of(attributes.begin(), attributes.end(),
                           [](const QXmlStreamAttribute& a) { return a.value().contains(invalidByteMark); });
    }
};

QString trimmedOrEmpty(const Attr& value)
{
    return value ? value->trimmed() : QString();
}

bool nonEmpty(const Attr& value)
{
    return value && !value->isEmpty();
}

// Given but blank counts as not given: aSc writes nothing rather than blanks.
bool given(const Attr& value)
{
    return value && !value->trimmed().isEmpty();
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

// The one day a card stands on: its mask marks it with "1" among "0"s; anything else is no day aSc writes.
bool marksOneDay(const QString& mask)
{
    qsizetype marked = 0;
    for (const QChar c : mask) {
        if (c == QLatin1Char('1'))
            ++marked;
        else if (c != QLatin1Char('0'))
            return false;
    }
    return marked == 1;
}

std::optional<AscPeriod> readPeriod(const Element& e)
{
    const Attr name = e.attributeValue(QLatin1StringView("name"));
    std::optional<qint64> number = integerOf(e.attributeValue(QLatin1StringView("period")));
    if (!number)
        number = integerOf(name);
    const qint64 n = number.value_or(0);
    if (n < 1 || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return AscPeriod{static_cast<int>(n), name};
}

std::optional<AscSubject> readSubject(const Element& e)
{
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscSubject{*id, trimmedOrEmpty(e.attributeValue(QLatin1StringView("name")))};
}

std::optional<AscTeacher> readTeacher(const Element& e)
{
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    QString name = trimmedOrEmpty(e.attributeValue(QLatin1StringView("name")));
    if (name.isEmpty())
        name = (trimmedOrEmpty(e.attributeValue(QLatin1StringView("firstname"))) + QLatin1Char(' ')
                + trimmedOrEmpty(e.attributeValue(QLatin1StringView("lastname"))))
                   .trimmed();
    if (name.isEmpty())
        name = QStringLiteral("(بدون اسم)");
    return AscTeacher{*id, name, e.attributeValue(QLatin1StringView("color")),
                      e.attributeValue(QLatin1StringView("mobile"))};
}

// The trimmed name, else the trimmed short name, else the fallback label followed by the id.
QString nameOrShort(const Element& e, const QString& id, const QString& fallbackLabel)
{
    QString name = trimmedOrEmpty(e.attributeValue(QLatin1StringView("name")));
    if (name.isEmpty())
        name = trimmedOrEmpty(e.attributeValue(QLatin1StringView("short")));
    if (name.isEmpty())
        name = fallbackLabel + id;
    return name;
}

std::optional<AscClass> readClass(const Element& e)
{
    // Classes are listed under <classes>; a <class> elsewhere (a reference inside another element)
    // is not a class of the school.
    if (e.parent != QLatin1StringView("classes"))
        return std::nullopt;
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscClass{*id, nameOrShort(e, *id, QStringLiteral("فصل "))};
}

std::optional<AscClassroom> readClassroom(const Element& e)
{
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    return AscClassroom{*id, nameOrShort(e, *id, QStringLiteral("قاعة "))};
}

std::optional<AscGrade> readGrade(const Element& e)
{
    const QString name = trimmedOrEmpty(e.attributeValue(QLatin1StringView("name")));
    if (name.isEmpty())
        return std::nullopt;
    return AscGrade{name};
}

std::optional<AscGroup> readGroup(const Element& e)
{
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id) || !nonEmpty(e.attributeValue(QLatin1StringView("classid"))))
        return std::nullopt;
    QString name = trimmedOrEmpty(e.attributeValue(QLatin1StringView("name")));
    if (name.isEmpty())
        name = QStringLiteral("مجموعة ") + *id;
    return AscGroup{*id, name};
}

// A lesson as far as it can be read before the export's week is known (its numbers are checked at the end).
struct PendingLesson {
    AscLesson lesson;
    Attr perCard;
    Attr perWeek;
    qint64 line = 0;
    qint64 order = 0;
    bool invalidBytes = false;
};

std::optional<PendingLesson> readLesson(const Element& e)
{
    const Attr id = e.attributeValue(QLatin1StringView("id"));
    if (!nonEmpty(id))
        return std::nullopt;
    PendingLesson p;
    p.lesson.id = *id;
    p.lesson.classIds = _splitIds(e.attributeValue(QLatin1StringView("classids")));
    p.lesson.subjectId = e.attributeValue(QLatin1StringView("subjectid")).value_or(QString());
    p.lesson.teacherIds = _splitIds(e.attributeValue(QLatin1StringView("teacherids")));
    p.perCard = e.attributeValue(QLatin1StringView("periodspercard"));
    p.perWeek = e.attributeValue(QLatin1StringView("periodsperweek"));
    p.line = e.line;
    return p;
}

// A card as far as it can be read before the export's day is known.
struct PendingCard {
    AscCard card;
    Attr period;
    qint64 line = 0;
    qint64 order = 0;
    bool invalidBytes = false;
};

// One pass over the document, gathering each kind in document order and what is wrong with its items.
class Reader {
public:
    Reader(const QString& text, bool invalidBytes) : m_xml(text), m_invalidBytes(invalidBytes)
    {
        // Prefixes are dropped rather than resolved: exports rarely declare namespaces, and an undeclared
        // prefix should not make an otherwise readable file fail.
        m_xml.setNamespaceProcessing(false);
    }

    AscTimetableData read()
    {
        QList<QString> open;  // the names of the elements the reader is inside
        std::optional<QString> root;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (open.size() >= ascMaxDepth)
                    throw AscTimetableParseException(
                        QStringLiteral("الملف متداخل أعمق مما يكتبه aSc (أكثر من %1 مستوى)، عند السطر ").arg(ascMaxDepth),
                        QString::number(m_xml.lineNumber()));
                const QString name = m_xml.name().toString();
                if (!root)
                    root = name;
                // Another root is read through only to tell a damaged file from a file of another kind.
                if (*root == QLatin1StringView("timetable"))
                    take(name, open.isEmpty() ? QStringView() : QStringView(open.last()));
                open.append(name);
                ++m_order;
            } else if (token == QXmlStreamReader::EndElement) {
                open.removeLast();
            }
        }
        if (m_xml.hasError())
            throw AscTimetableParseException(QStringLiteral("XML غير صالح: "),
                                             QStringLiteral("%1 (line %2, column %3)")
                                                 .arg(m_xml.errorString())
                                                 .arg(m_xml.lineNumber())
                                                 .arg(m_xml.columnNumber()));
        if (!root)
            throw AscTimetableParseException(QStringLiteral("XML غير صالح: "), QStringLiteral("no root element"));
        if (*root != QLatin1StringView("timetable"))
            throw AscTimetableParseException(QStringLiteral("الجذر المتوقع timetable وليس "), *root);
        finish();
        return std::move(m_data);
    }

private:
    void take(const QString& name, QStringView parent)
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const Element e{attributes, parent, m_xml.lineNumber()};
        if (parent.isNull()) {
            m_data.ascVersion = e.attributeValue(QLatin1StringView("ascttversion"));
        } else if (name == QLatin1StringView("period")) {
            if (auto r = readPeriod(e))
                m_data.periods.append(std::move(*r));
        } else if (name == QLatin1StringView("subject")) {
            keep(QStringLiteral("subject"), readSubject(e), e, m_data.subjects);
        } else if (name == QLatin1StringView("teacher")) {
            keep(QStringLiteral("teacher"), readTeacher(e), e, m_data.teachers);
        } else if (name == QLatin1StringView("class")) {
            keep(QStringLiteral("class"), readClass(e), e, m_data.classes);
        } else if (name == QLatin1StringView("classroom")) {
            keep(QStringLiteral("classroom"), readClassroom(e), e, m_data.classrooms);
        } else if (name == QLatin1StringView("grade")) {
            if (auto r = readGrade(e))
                m_data.grades.append(std::move(*r));
        } else if (name == QLatin1StringView("group")) {
            if (auto r = readGroup(e))
                m_data.groups.append(std::move(*r));
        } else if (name == QLatin1StringView("lesson")) {
            if (auto r = readLesson(e)) {
                r->order = m_order;
                r->invalidBytes = m_invalidBytes && e.holdsInvalidBytes();
                m_lessons.push_back(std::move(*r));
            }
        } else if (name == QLatin1StringView("card")) {
            readCard(e);
        }
    }

    // A named item is kept unless an earlier one of its kind had its id: which of the two the file's
    // references mean cannot be told, and the first is the one kept.
    template<typename Record>
    void keep(const QString& element, std::optional<Record> record, const Element& e, QList<Record>& into)
    {
        if (!record)
            return;
        AscReadProblem p;
        p.element = element;
        p.id = record->id;
        p.name = record->name;
        p.line = e.line;
        QSet<QString>& seen = m_ids[element];
        if (seen.contains(record->id)) {
            p.kind = Kind::RepeatedId;
            say(std::move(p), m_order);
            return;
        }
        seen.insert(record->id);
        if (m_invalidBytes && e.holdsInvalidBytes()) {
            p.kind = Kind::InvalidBytes;
            say(std::move(p), m_order);
        }
        into.append(std::move(*record));
    }

    void readCard(const Element& e)
    {
        const Attr lessonId = e.attributeValue(QLatin1StringView("lessonid"));
        const Attr period = e.attributeValue(QLatin1StringView("period"));
        const Attr days = e.attributeValue(QLatin1StringView("days"));
        // Without its lesson, period or days an element is no card.
        if (!nonEmpty(lessonId) || !given(period) || !nonEmpty(days))
            return;
        PendingCard c;
        c.card.lessonId = *lessonId;
        c.card.daysMask = *days;
        c.card.classroomIds = _splitIds(e.attributeValue(QLatin1StringView("classroomids")));
        const Attr weeks = e.attributeValue(QLatin1StringView("weeks"));
        c.card.weeksMask = weeks ? weeks->trimmed() : QString();
        c.period = period;
        c.line = e.line;
        c.order = m_order;
        c.invalidBytes = m_invalidBytes && e.holdsInvalidBytes();
        m_cards.push_back(std::move(c));
    }

    void say(AscReadProblem problem, qint64 order) { m_problems.emplace_back(order, std::move(problem)); }

    // A whole number of periods within low … high, said by name otherwise.
    static std::optional<AscReadProblem> wholeWithin(const QString& attribute, const QString& value, qint64 low, qint64 high)
    {
        AscReadProblem p;
        p.attribute = attribute;
        p.value = value;
        p.low = double(low);
        p.high = double(high);
        const std::optional<qint64> n = integerOf(value);
        if (!n) {
            p.kind = Kind::NotANumber;
            return p;
        }
        if (*n < low || *n > high) {
            p.kind = Kind::OutOfRange;
            return p;
        }
        return std::nullopt;
    }

    // The numbers of lessons and cards are read against the export's own day (its highest period) and week
    // (that day times the days of its cards' masks).
    void finish()
    {
        std::stable_sort(m_data.periods.begin(), m_data.periods.end(),
                         [](const AscPeriod& a, const AscPeriod& b) { return a.number < b.number; });
        const qint64 periodsOfDay = m_data.periods.isEmpty() ? periodsOfAnyDay : m_data.periods.last().number;
        qsizetype days = 0;
        for (const PendingCard& c : m_cards)
            if (marksOneDay(c.card.daysMask))
                days = std::max(days, c.card.daysMask.size());
        const double week = double(periodsOfDay) * double(days > 0 ? days : daysOfAnyWeek);

        // Every lesson element names its line, the refused ones too, so that their cards are named by it.
        QHash<QString, AscLesson> lessonsById;
        QSet<QString> seen;
        for (PendingLesson& pending : m_lessons) {
            AscLesson& lesson = pending.lesson;
            lessonsById.insert(lesson.id, lesson);
            std::optional<AscReadProblem> problem;
            if (seen.contains(lesson.id)) {
                problem = problemOf(Kind::RepeatedId);
            } else {
                seen.insert(lesson.id);
            }
            if (!problem && given(pending.perCard))
                problem = wholeWithin(QStringLiteral("periodspercard"), *pending.perCard, 1, periodsOfDay);
            if (!problem && given(pending.perWeek)) {
                AscReadProblem p;
                p.attribute = QStringLiteral("periodsperweek");
                p.value = *pending.perWeek;
                p.high = week;
                const std::optional<double> n = numberOf(pending.perWeek);
                if (!n || *n < 0 || *n > week) {
                    p.kind = n ? Kind::OutOfRange : Kind::NotANumber;
                    problem = p;
                }
            }
            if (problem || pending.invalidBytes) {
                AscReadProblem p = problem.value_or(problemOf(Kind::InvalidBytes));
                p.element = QStringLiteral("lesson");
                p.id = lesson.id;
                p.lesson = lesson;
                p.line = pending.line;
                say(std::move(p), pending.order);
            }
            if (problem)
                continue;
            lesson.periodsPerCard = given(pending.perCard) ? int(*integerOf(pending.perCard)) : 1;
            lesson.periodsPerWeek = given(pending.perWeek) ? *numberOf(pending.perWeek) : 0.0;
            m_data.lessons.append(std::move(lesson));
        }

        for (PendingCard& pending : m_cards) {
            AscCard& card = pending.card;
            std::optional<AscReadProblem> problem = wholeWithin(QStringLiteral("period"), *pending.period, 1, periodsOfDay);
            if (!problem && !marksOneDay(card.daysMask)) {
                problem = problemOf(Kind::DaysNotOne);
                problem->attribute = QStringLiteral("days");
                problem->value = card.daysMask;
            }
            if (problem || pending.invalidBytes) {
                AscReadProblem p = problem.value_or(problemOf(Kind::InvalidBytes));
                p.element = QStringLiteral("card");
                p.id = card.lessonId;
                p.lesson = lessonsById.value(card.lessonId);
                p.lesson.id = card.lessonId;
                p.line = pending.line;
                say(std::move(p), pending.order);
            }
            if (problem)
                continue;
            card.period = int(*integerOf(pending.period));
            m_data.cards.append(std::move(card));
        }

        std::stable_sort(m_problems.begin(), m_problems.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [order, problem] : m_problems)
            m_data.problems.append(std::move(problem));
    }

    QXmlStreamReader m_xml;
    bool m_invalidBytes = false;
    qint64 m_order = 0;  // elements started so far: the document order of problems
    AscTimetableData m_data;
    QHash<QString, QSet<QString>> m_ids;  // by kind, the ids kept
    std::vector<PendingLesson> m_lessons;
    std::vector<PendingCard> m_cards;
    std::vector<std::pair<qint64, AscReadProblem>> m_problems;
};

}  // namespace

AscTimetableData parseAscTimetableXmlString(const QString& input)
{
    return parseAscTimetableXml(AscDecodedText{input, QString()});
}

AscTimetableData parseAscTimetableXml(const AscDecodedText& decoded)
{
    AscTimetableData data = Reader(decoded.text.startsWith(QChar(0xFEFF)) ? decoded.text.mid(1) : decoded.text,
                                   decoded.invalidBytes)
                                .read();
    if (decoded.invalidBytes)
        data.invalidBytesIn = decoded.encoding;
    qCDebug(lcAsc) << "aSc export read:" << data.periods.size() << "periods," << data.subjects.size()
                   << "subjects," << data.teachers.size() << "teachers," << data.classes.size() << "classes,"
                   << data.lessons.size() << "lessons," << data.cards.size() << "cards,"
                   << data.problems.size() << "problems";
    return data;
}

namespace {

AscTimetableParseException tooLarge(qint64 size, qint64 limit)
{
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); };
    return AscTimetableParseException(
        QStringLiteral("الملف أكبر من أي ملف تصدير من aSc فلم يُقرأ (الحد %1 ميغابايت): ").arg(mb(limit)),
        mb(size) + QStringLiteral(" MB"));
}

}  // namespace

QByteArray readAscTimetableFileBytes(QIODevice& file, qint64 limit)
{
    if (!file.isSequential() && file.size() - file.pos() > limit)
        throw tooLarge(file.size() - file.pos(), limit);
    // One byte past the limit tells a stream (or a file that grew) that is too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw tooLarge(file.isSequential() ? bytes.size() : file.size(), limit);
    return bytes;
}

AscTimetableData readAscTimetableBytes(const QByteArray& bytes, qint64 limit)
{
    if (bytes.size() > limit)
        throw tooLarge(bytes.size(), limit);
    return parseAscTimetableXml(decodeAscTimetableXml(bytes));
}
