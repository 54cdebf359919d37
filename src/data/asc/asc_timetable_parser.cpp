#include "data/asc/asc_timetable_parser.h"

#include <QHash>
#include <QIODevice>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <deque>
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
// No school has this many classes, teachers or rooms: an id list is never held longer.
constexpr qsizetype idsKept = 10000;

const QChar invalidByteMark(0xFFFD);

AscReadProblem problemOf(Kind kind)
{
    AscReadProblem p;
    p.kind = kind;
    return p;
}

// "(السطر 28، العمود 29)"
QString place(qint64 line, qint64 column)
{
    return QStringLiteral("(السطر %1، العمود %2)").arg(line).arg(column);
}

// The XML reader's reason in Arabic: its own words are English. A quoted name or character it gives is
// kept as written; a reason not known here is said by its kind.
QString xmlErrorText(const QXmlStreamReader& xml)
{
    struct Reason {
        const char* english;  // the reader's text, its "%1"s a quoted part
        const char* arabic;   // "%1" … in the same order
    };
    static const Reason reasons[] = {
        {"Extra content at end of document.", "محتوى بعد نهاية المستند"},
        {"Self-referencing entity detected.", "كيان يشير إلى نفسه"},
        {"Recursive entity detected.", "كيان يشير إلى نفسه"},
        {"Entity expands to more characters than the entity expansion limit.", "كيان يتوسع إلى أكثر من الحد المسموح من المحارف"},
        {"Premature end of document.", "انتهى الملف قبل أن يكتمل المستند"},
        {"Invalid document.", "مستند غير صالح"},
        {"Attribute '%1' redefined.", "الخاصية «%1» مكررة في العنصر"},
        {"Expected %1, but got '%2'.", "متوقع %1 وجاء «%2»"},
        {"Unexpected ''.", "محرف في غير موضعه"},
        {"Unexpected '%1'.", "«%1» في غير موضعه"},
        {"Expected character data.", "متوقع نص"},
        {"Invalid entity value.", "قيمة كيان غير صالحة"},
        {"Invalid XML version string.", "رقم إصدار XML غير صالح"},
        {"Unsupported XML version.", "إصدار XML غير مدعوم"},
        {"%1 is an invalid encoding name.", "«%1» ليس اسم ترميز صالحاً"},
        {"Encoding %1 is unsupported", "الترميز «%1» غير مدعوم"},
        {"Standalone accepts only yes or no.", "standalone لا يقبل إلا yes أو no"},
        {"Invalid attribute in XML declaration.", "خاصية غير صالحة في تصريح XML"},
        {"The standalone pseudo attribute must appear after the encoding.", "standalone يجب أن يأتي بعد encoding"},
        {"Namespace prefix '%1' not declared", "بادئة فضاء الأسماء «%1» غير معرّفة"},
        {"Illegal namespace declaration.", "تعريف فضاء أسماء غير صالح"},
        {"Unexpected character '%1' in public id literal.", "المحرف «%1» غير مقبول في معرّف PUBLIC"},
        {"%1 is an invalid PUBLIC identifier.", "«%1» ليس معرّف PUBLIC صالحاً"},
        {"Encountered incorrectly encoded content.", "محتوى بترميز غير صحيح"},
        {"Sequence ']]>' not allowed in content.", "التسلسل «]]>» غير مقبول في النص"},
        {"Invalid XML character.", "محرف غير صالح في XML"},
        {"Start tag expected.", "متوقع وسم بداية"},
        {"Invalid XML name.", "اسم XML غير صالح"},
        {"Entity '%1' not declared.", "الكيان «%1» غير معرّف"},
        {"Invalid character reference.", "مرجع محرف غير صالح"},
        {"NDATA in parameter entity declaration.", "NDATA في تعريف كيان معاملات"},
        {"XML declaration not at start of document.", "تصريح XML ليس في أول الملف"},
        {"%1 is an invalid processing instruction name.", "«%1» ليس اسم تعليمة معالجة صالحاً"},
        {"Invalid processing instruction name.", "اسم تعليمة معالجة غير صالح"},
        {"Opening and ending tag mismatch.", "وسم الإغلاق لا يطابق وسم الفتح"},
        {"Reference to unparsed entity '%1'.", "إشارة إلى كيان غير محلَّل «%1»"},
        {"Reference to external entity '%1' in attribute value.", "إشارة إلى كيان خارجي «%1» في قيمة خاصية"},
    };
    const QString said = xml.errorString();
    for (const Reason& r : reasons) {
        // The English text as a pattern: its "%N"s take any text.
        QString pattern = QRegularExpression::escape(QString::fromLatin1(r.english));
        static const QRegularExpression slot(QStringLiteral(R"(\\%\d)"));
        pattern.replace(slot, QStringLiteral("(.*)"));
        const QRegularExpressionMatch m = QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                                             QRegularExpression::DotMatchesEverythingOption)
                                              .match(said);
        if (!m.hasMatch())
            continue;
        const QString text = QString::fromUtf8(r.arabic);
        // The reader lists what it expected with English "or"s.
        const auto part = [&m](int i) {
            const QString said = m.captured(i);
            // A control character unseen in the message: by its code.
            if (said.size() == 1 && !said.at(0).isPrint())
                return QStringLiteral("U+%1").arg(said.at(0).unicode(), 4, 16, QLatin1Char('0')).toUpper();
            return QString(said).replace(QStringLiteral(", or "), QStringLiteral("، أو ")).replace(QStringLiteral(" or "), QStringLiteral(" أو "));
        };
        if (m.lastCapturedIndex() >= 2)
            return text.arg(part(1), part(2));
        if (m.lastCapturedIndex() == 1)
            return text.arg(part(1));
        return text;
    }
    switch (xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("انتهى الملف قبل أن يكتمل المستند");
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("بناء XML غير سليم");
    default:
        return QStringLiteral("محتوى غير متوقع");
    }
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
    // The value as the XML reader holds it, without a copy (empty when absent).
    QStringView view(QLatin1StringView name) const { return attributes.value(name); }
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

// An id list as written: the pieces between commas, trimmed, empty ones left out, each id once in the
// order first named. `entries` counts every piece (repeats too), so that a list naming more ids than the
// file has items of their kind is told without holding them: past `keep` ids no more are kept.
struct IdList {
    QStringList ids;
    qsizetype entries = 0;
};

template<typename Intern>
IdList readIds(QStringView text, qsizetype keep, Intern intern)
{
    IdList out;
    QSet<QStringView> seen;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char(','), start);
        if (end < 0)
            end = text.size();
        const QStringView id = text.sliced(start, end - start).trimmed();
        if (!id.isEmpty()) {
            ++out.entries;
            if (out.ids.size() < keep && !seen.contains(id)) {
                seen.insert(id);
                out.ids.append(intern(id));
            }
        }
        start = end + 1;
    }
    return out;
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
    IdList classIds;
    IdList teacherIds;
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
    p.lesson.subjectId = e.attributeValue(QLatin1StringView("subjectid")).value_or(QString());
    p.perCard = e.attributeValue(QLatin1StringView("periodspercard"));
    p.perWeek = e.attributeValue(QLatin1StringView("periodsperweek"));
    p.line = e.line;
    return p;
}

// A card as far as it can be read before the export's day is known.
struct PendingCard {
    AscCard card;
    QString notGiven;  // the attribute it lacks (lessonid, period, days): no card, said by it
    IdList classroomIds;
    Attr period;
    qint64 line = 0;
    qint64 order = 0;
    bool invalidBytes = false;
};

// One pass over the document, gathering each kind in document order and what is wrong with its items.
class Reader {
public:
    // The text is handed to the XML reader a piece at a time: given whole, it would hold copies of it.
    Reader(QString text, bool invalidBytes) : m_text(std::move(text)), m_invalidBytes(invalidBytes)
    {
        // Prefixes are dropped rather than resolved: exports rarely declare namespaces, and an undeclared
        // prefix should not make an otherwise readable file fail.
        m_xml.setNamespaceProcessing(false);
    }

    AscTimetableData read()
    {
        QList<QString> open;  // the names of the elements the reader is inside
        std::optional<QString> root;
        feed();
        while (!m_xml.atEnd() || (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed())) {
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
            } else if (token == QXmlStreamReader::DTD && !m_xml.entityDeclarations().isEmpty()) {
                // No export declares entities; expanded, a few bytes of them can stand for gigabytes.
                throw AscTimetableParseException(
                    QStringLiteral("الملف يعرّف كيانات XML (ENTITY) ولا يكتبها aSc، فلم يُقرأ: "),
                    place(m_xml.lineNumber(), m_xml.columnNumber()));
            }
        }
        if (m_xml.hasError())
            throw AscTimetableParseException(QStringLiteral("XML غير صالح: "),
                                             xmlErrorText(m_xml) + QLatin1Char(' ') +
                                                 place(m_xml.lineNumber(), m_xml.columnNumber()));
        if (!root)
            throw AscTimetableParseException(QStringLiteral("XML غير صالح: "), QStringLiteral("لا عنصر فيه"));
        if (*root != QLatin1StringView("timetable"))
            throw AscTimetableParseException(QStringLiteral("الجذر المتوقع timetable وليس "), *root);
        m_xml.clear();
        m_text = QString();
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
                r->classIds = ids(e.view(QLatin1StringView("classids")), m_data.classes.size());
                r->teacherIds = ids(e.view(QLatin1StringView("teacherids")), m_data.teachers.size());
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
        PendingCard c;
        // Without its lesson, period or days an element places nothing: it is left out and said.
        c.notGiven = !nonEmpty(lessonId) ? QStringLiteral("lessonid")
                     : !given(period)    ? QStringLiteral("period")
                     : !nonEmpty(days)   ? QStringLiteral("days")
                                         : QString();
        // Cards repeat a few lessons, masks and rooms many times: each text is held once.
        c.card.lessonId = intern(lessonId.value_or(QString()));
        c.card.daysMask = intern(days.value_or(QString()));
        c.classroomIds = ids(e.view(QLatin1StringView("classroomids")), m_data.classrooms.size());
        const Attr weeks = e.attributeValue(QLatin1StringView("weeks"));
        c.card.weeksMask = weeks ? weeks->trimmed() : QString();
        if (period)
            c.period = intern(*period);
        c.line = e.line;
        c.order = m_order;
        c.invalidBytes = m_invalidBytes && e.holdsInvalidBytes();
        m_cards.push_back(std::move(c));
    }

    // One copy of each text the records hold many times.
    QString intern(QStringView text)
    {
        const auto it = m_texts.constFind(text.toString());
        if (it != m_texts.cend())
            return *it;
        return *m_texts.insert(text.toString());
    }
    QString intern(const QString& text)
    {
        const auto it = m_texts.constFind(text);
        if (it != m_texts.cend())
            return *it;
        return *m_texts.insert(text);
    }

    // An id list read where it stands. Its kind's items are usually all read by then (an export lists them
    // first): a list is held up to that many ids, and never more than idsKept, past which it names more than
    // any school has and is refused once the count is known.
    IdList ids(QStringView list, qsizetype itemsSoFar)
    {
        return readIds(list, std::max(idsKept, itemsSoFar), [this](QStringView id) { return intern(id); });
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

    // An id list naming more ids than the file has items of their kind (repeats counted): no export
    // writes one, and reading it whole would hold every piece.
    static std::optional<AscReadProblem> tooMany(const QString& attribute, const IdList& list, qsizetype items)
    {
        if (list.entries <= items)
            return std::nullopt;
        AscReadProblem p = problemOf(Kind::TooManyIds);
        p.attribute = attribute;
        p.value = QString::number(list.entries);
        p.high = double(items);
        return p;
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
            std::optional<AscReadProblem> problem;
            const IdList& classes = pending.classIds;
            const IdList& teachers = pending.teacherIds;
            lesson.classIds = classes.ids;
            lesson.teacherIds = teachers.ids;
            lessonsById.insert(lesson.id, lesson);
            if (seen.contains(lesson.id)) {
                problem = problemOf(Kind::RepeatedId);
            } else {
                seen.insert(lesson.id);
            }
            if (!problem)
                problem = tooMany(QStringLiteral("classids"), classes, m_data.classes.size());
            if (!problem)
                problem = tooMany(QStringLiteral("teacherids"), teachers, m_data.teachers.size());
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

        // Each pending card goes as its record is made, so that the two are never all held at once.
        m_data.cards.reserve(qsizetype(m_cards.size()));
        for (; !m_cards.empty(); m_cards.pop_front()) {
            PendingCard& pending = m_cards.front();
            AscCard& card = pending.card;
            const IdList& rooms = pending.classroomIds;
            card.classroomIds = rooms.ids;
            std::optional<AscReadProblem> problem;
            if (!pending.notGiven.isEmpty()) {
                problem = problemOf(Kind::NotGiven);
                problem->attribute = pending.notGiven;
            }
            if (!problem)
                problem = wholeWithin(QStringLiteral("period"), *pending.period, 1, periodsOfDay);
            if (!problem)
                problem = tooMany(QStringLiteral("classroomids"), rooms, m_data.classrooms.size());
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

    // The next piece of the text to the XML reader; false when it has had all of it.
    bool feed()
    {
        constexpr qsizetype piece = 64 * 1024;
        if (m_fed >= m_text.size())
            return false;
        qsizetype n = std::min(piece, m_text.size() - m_fed);
        // A surrogate pair stays whole.
        if (m_fed + n < m_text.size() && m_text.at(m_fed + n - 1).isHighSurrogate())
            ++n;
        m_xml.addData(QStringView(m_text).sliced(m_fed, n).toString());
        m_fed += n;
        return true;
    }

    QString m_text;
    qsizetype m_fed = 0;  // how much of m_text the XML reader has had
    QXmlStreamReader m_xml;
    bool m_invalidBytes = false;
    qint64 m_order = 0;  // elements started so far: the document order of problems
    AscTimetableData m_data;
    QHash<QString, QSet<QString>> m_ids;  // by kind, the ids kept
    QSet<QString> m_texts;                // intern()
    std::vector<PendingLesson> m_lessons;
    std::deque<PendingCard> m_cards;  // grows without copying what it holds
    std::vector<std::pair<qint64, AscReadProblem>> m_problems;
};

}  // namespace

AscTimetableData parseAscTimetableXmlString(const QString& input)
{
    return parseAscTimetableXml(AscDecodedText{input, QString()});
}

AscTimetableData parseAscTimetableXml(AscDecodedText decoded)
{
    QString text = std::move(decoded.text);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    AscTimetableData data = Reader(std::move(text), decoded.invalidBytes).read();
    if (decoded.invalidBytes)
        data.invalidBytesIn = decoded.encoding;
    qCDebug(lcAsc) << "aSc export read:" << data.periods.size() << "periods," << data.subjects.size()
                   << "subjects," << data.teachers.size() << "teachers," << data.classes.size() << "classes,"
                   << data.lessons.size() << "lessons," << data.cards.size() << "cards,"
                   << data.problems.size() << "problems";
    return data;
}

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// The file's own size (`size`; none for a stream, of which only more than `limit` is known), in megabytes,
// or in bytes where megabytes would read as the limit.
AscTimetableParseException tooLarge(std::optional<qint64> size, qint64 limit)
{
    QString said;
    if (!size)
        said = QStringLiteral("أكثر من %1 ميغابايت").arg(megabytes(limit));
    else if (megabytes(*size) == megabytes(limit))
        said = QStringLiteral("حجمه %1 بايت").arg(*size);
    else
        said = QStringLiteral("حجمه %1 ميغابايت").arg(megabytes(*size));
    return AscTimetableParseException(
        QStringLiteral("الملف أكبر من أي ملف تصدير من aSc فلم يُقرأ (الحد %1 ميغابايت): ").arg(megabytes(limit)), said);
}

}  // namespace

QByteArray readAscTimetableFileBytes(QIODevice& file, qint64 limit)
{
    if (!file.isSequential() && file.size() - file.pos() > limit)
        throw tooLarge(file.size() - file.pos(), limit);
    // One byte past the limit tells a stream (or a file that grew) that is too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw tooLarge(file.isSequential() ? std::nullopt : std::optional<qint64>(file.size()), limit);
    return bytes;
}

AscTimetableData readAscTimetableBytes(QByteArray bytes, qint64 limit)
{
    if (bytes.size() > limit)
        throw tooLarge(bytes.size(), limit);
    AscDecodedText decoded = decodeAscTimetableXml(bytes);
    bytes = QByteArray();  // read whole: only the text is needed now
    return parseAscTimetableXml(std::move(decoded));
}
