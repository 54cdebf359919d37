#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include "test_main.h"

#include <functional>

namespace {

QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(TAVRO_ASC_FIXTURES "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

AscTimetableData readBytes(const QByteArray& bytes)
{
    return readAscTimetableBytes(bytes);
}

QString opt(const std::optional<QString>& v)
{
    return v ? QLatin1Char('[') + *v + QLatin1Char(']') : QStringLiteral("-");
}

QString ids(const QStringList& list)
{
    return QLatin1Char('[') + list.join(QLatin1Char('|')) + QLatin1Char(']');
}

// Every record as one line, so that a table row can state what a snippet gives. Brackets show where a
// value begins and ends (trimming); `name` masks the names for comparing one school across encodings.
QStringList describe(const AscTimetableData& d, const std::function<QString(const QString&)>& name = {})
{
    const auto n = [&](const QString& v) { return QLatin1Char('[') + (name ? name(v) : v) + QLatin1Char(']'); };
    const auto on = [&](const std::optional<QString>& v) { return v ? n(*v) : QStringLiteral("-"); };
    QStringList out;
    for (const auto& p : d.periods)
        out << QStringLiteral("period %1 %2").arg(p.number).arg(on(p.name));
    for (const auto& s : d.subjects)
        out << QStringLiteral("subject [%1] %2").arg(s.id, n(s.name));
    for (const auto& t : d.teachers)
        out << QStringLiteral("teacher [%1] %2 %3 %4").arg(t.id, n(t.name), opt(t.color), opt(t.mobile));
    for (const auto& c : d.classes)
        out << QStringLiteral("class [%1] %2").arg(c.id, n(c.name));
    for (const auto& c : d.classrooms)
        out << QStringLiteral("classroom [%1] %2").arg(c.id, n(c.name));
    for (const auto& g : d.grades)
        out << QStringLiteral("grade %1").arg(n(g.name));
    for (const auto& g : d.groups)
        out << QStringLiteral("group [%1] %2").arg(g.id, n(g.name));
    for (const auto& l : d.lessons)
        out << QStringLiteral("lesson [%1] classes=%2 subject=[%3] teachers=%4 ppc=%5 ppw=%6")
                   .arg(l.id, ids(l.classIds), l.subjectId, ids(l.teacherIds))
                   .arg(l.periodsPerCard)
                   .arg(l.periodsPerWeek);
    for (const auto& c : d.cards)
        out << QStringLiteral("card [%1] p=%2 days=[%3] rooms=%4").arg(c.lessonId).arg(c.period).arg(c.daysMask, ids(c.classroomIds));
    for (const auto& p : d.problems) {
        using Kind = AscReadProblem::Kind;
        const QString why = p.kind == Kind::NotANumber   ? QStringLiteral("not a number")
                            : p.kind == Kind::OutOfRange ? QStringLiteral("outside %1…%2").arg(p.low).arg(p.high)
                            : p.kind == Kind::DaysNotOne ? QStringLiteral("not one day")
                            : p.kind == Kind::RepeatedId ? QStringLiteral("repeated id")
                            : p.kind == Kind::NotGiven   ? QStringLiteral("not given")
                            : p.kind == Kind::TooManyIds ? QStringLiteral("more ids than %1 in the file").arg(p.high)
                                                         : QStringLiteral("invalid bytes");
        QString line = QStringLiteral("%1 %2 [%3]").arg(p.leftOut() ? QStringLiteral("LEFT OUT") : QStringLiteral("SAID"), p.element, p.id);
        if (!p.name.isEmpty())
            line += QStringLiteral(" ") + n(p.name);
        if (!p.attribute.isEmpty())
            line += QStringLiteral(" %1=[%2]").arg(p.attribute, p.value);
        out << line + QStringLiteral(": ") + why;
    }
    return out;
}

// An export in `encoding` as its own declaration names it.
QByteArray encoded(QString text, QStringConverter::Encoding encoding, const QString& declared)
{
    text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"%1\"").arg(declared));
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// A file of `size` bytes (blanks) that counts what is read of it; sequential, it never ends.
class GeneratedFile : public QIODevice {
public:
    explicit GeneratedFile(qint64 size, bool sequential = false) : m_size(size), m_sequential(sequential)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return m_sequential; }
    qint64 size() const override { return m_sequential ? 0 : m_size; }
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = m_sequential ? maxSize : std::min(maxSize, m_size - pos());
        std::fill_n(data, n, ' ');
        bytesRead += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_size;
    bool m_sequential;
};

// The message of the parse exception `read` throws; empty when it throws none.
QString refusal(const std::function<void()>& read)
{
    try {
        read();
    } catch (const AscTimetableParseException& e) {
        return e.message();
    }
    return {};
}

const QString badXml = QStringLiteral("XML غير صالح: ");

}  // namespace

class TestAscReading : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("contains");  // a piece the text must hold (the whole text when "=")
        QTest::addColumn<QString>("text");

        QTest::addRow("empty") << QByteArray() << QString() << QString() << QString();
        QTest::addRow("bom only") << QByteArray("\xEF\xBB\xBF") << "UTF-8" << QString() << QString();
        // A capitalised UTF-8 declaration wins over a mention of windows-1256; a bad byte is replaced.
        QTest::addRow("utf-8 declared, 1256 mentioned, bad byte")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- windows-1256 --><timetable a=\"\xD8\xB9\xFF\"/>")
            << "UTF-8" << QString()
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- windows-1256 --><timetable a=\"ع\uFFFD\"/>");
        QTest::addRow("1256 declared") << fixture("school-windows-1256.xml") << "windows-1256"
                                       << QStringLiteral("name=\"فاطمة الزهراني\"") << QString();
        QTest::addRow("1250 declared") << fixture("school-windows-1250.xml") << "windows-1250"
                                       << QStringLiteral("firstname=\"Łukasz\" lastname=\"Różański\"") << QString();
        QTest::addRow("iso-8859-2 declared")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-2'?><timetable n=\"\xA9\xB9\"/>") << "ISO-8859-2"
            << QString() << QStringLiteral("<?xml version='1.0' encoding='ISO-8859-2'?><timetable n=\"Šš\"/>");
        // Single-quoted 'utf8' and blanks around "=" fall through to the UTF-8 trial.
        QTest::addRow("single-quoted utf8")
            << QByteArray("<?xml version='1.0' encoding='utf8'?><timetable n=\"\xD8\xB9\"/>") << "UTF-8"
            << QStringLiteral("n=\"ع\"") << QString();
        QTest::addRow("blanks around =, not utf-8")
            << QByteArray("<?xml version=\"1.0\" encoding = \"UTF-8\"?><timetable n=\"\xDA\"/>") << "windows-1256"
            << QStringLiteral("n=\"ع\"") << QString();
        QTest::addRow("no declaration, utf-8") << fixture("school-no-declaration.xml") << "UTF-8"
                                               << QStringLiteral("name=\"فاطمة الزهراني\"") << QString();
        QTest::addRow("no declaration, 1256") << fixture("school-no-declaration-1256.xml") << "windows-1256"
                                              << QStringLiteral("name=\"فاطمة الزهراني\"") << QString();
        QTest::addRow("valid utf-8 without <timetable") << QByteArray("<Timetable n=\"\xC3\xA9\"/>") << "windows-1256"
                                                        << QString() << QStringLiteral("<Timetable n=\"أ©\"/>");
        QTest::addRow("declaration beyond 512 bytes") << fixture("school-late-declaration.xml") << "windows-1256"
                                                      << QStringLiteral("name=\"فاطمة الزهراني\"") << QString();
        QTest::addRow("byte-order mark") << fixture("school-bom.xml") << "UTF-8"
                                         << QStringLiteral("name=\"فاطمة الزهراني\"") << QString();
        // UTF-16 in either order, by its byte-order mark or by the zero byte beside the first character.
        QTest::addRow("utf-16le, byte-order mark")
            << QByteArray("\xFF\xFE<\0t\0 \0n\0=\0\"\0\x39\x06\"\0/\0>\0", 22) << "UTF-16LE" << QString()
            << QStringLiteral("<t n=\"ع\"/>");
        QTest::addRow("utf-16be, byte-order mark")
            << QByteArray("\xFE\xFF\0<\0t\0 \0n\0=\0\"\x06\x39\0\"\0/\0>", 22) << "UTF-16BE" << QString()
            << QStringLiteral("<t n=\"ع\"/>");
        QTest::addRow("utf-16le, no mark") << QByteArray("<\0t\0/\0>\0", 8) << "UTF-16LE" << QString()
                                           << QStringLiteral("<t/>");
        QTest::addRow("utf-16be, no mark") << QByteArray("\0<\0t\0/\0>", 8) << "UTF-16BE" << QString()
                                           << QStringLiteral("<t/>");
        QTest::addRow("unknown declared encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-none\"?><timetable n=\"\xD8\xB9\"/>") << "UTF-8"
            << QStringLiteral("n=\"ع\"") << QString();
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, contains);
        QFETCH(QString, text);
        const AscDecodedText decoded = decodeAscTimetableXml(bytes);
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decodeAscTimetableXmlBytes(bytes), decoded.text);
        QVERIFY(!decoded.text.startsWith(QChar(0xFEFF)));
        if (!contains.isEmpty())
            QVERIFY2(decoded.text.contains(contains), qPrintable(decoded.text.left(300)));
        else
            QCOMPARE(decoded.text, text);
    }

    // The built-in table must agree with the platform's decoder on every byte.
    void windows1256Table()
    {
        QStringDecoder platform("windows-1256");
        if (!platform.isValid())
            QSKIP("no platform windows-1256 decoder to compare with");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        QCOMPARE(asc_detail::decodeWindows1256ByTable(all), platform.decode(all));
    }

    void elementRules_data()
    {
        QTest::addColumn<QString>("body");  // inside <timetable>
        QTest::addColumn<QStringList>("records");

        QTest::addRow("teacher names") << QStringLiteral(
            "<teachers>"
            "<teacher id=\"t1\" firstname=\"  سارة \" lastname=\"الحربي\" color=\"#FF0000\" mobile=\" 050 \"/>"
            "<teacher id=\"t2\"/>"
            "<teacher id=\"t3\" name=\" \" firstname=\"\" lastname=\" منى \"/>"
            "<teacher id=\" T4 \" name=\" علي  حسن \" firstname=\"x\"/>"
            "<teacher name=\"بلا رقم\"/><teacher id=\"\" name=\"فارغ\"/>"
            "</teachers>")
            << QStringList{"teacher [t1] [سارة الحربي] [#FF0000] [ 050 ]", "teacher [t2] [(بدون اسم)] - -",
                           "teacher [t3] [منى] - -", "teacher [ T4 ] [علي  حسن] - -"};
        QTest::addRow("classes only under classes") << QStringLiteral(
            "<classes><class id=\"c1\" short=\" 1أ \"/><class id=\"c2\" name=\"\" short=\"\"/>"
            "<class id=\"c3\" name=\" الثالث \" short=\"3\"/><class name=\"بلا رقم\"/></classes>"
            "<lessons><lesson id=\"L\"><class id=\"c9\" name=\"مرجع\"/></lesson></lessons>"
            "<class id=\"c8\" name=\"خارج\"/>"
            "<x:classes xmlns:x=\"urn:x\"><x:class id=\"c4\" name=\"ببادئة\"/></x:classes>")
            << QStringList{"class [c1] [1أ]", "class [c2] [فصل c2]", "class [c3] [الثالث]",
                           "class [c4] [ببادئة]", "lesson [L] classes=[] subject=[] teachers=[] ppc=1 ppw=0"};
        QTest::addRow("classrooms") << QStringLiteral(
            "<classrooms><classroom id=\"r1\" short=\" مختبر \"/><classroom id=\"r2\"/><classroom name=\"x\"/></classrooms>")
            << QStringList{"classroom [r1] [مختبر]", "classroom [r2] [قاعة r2]"};
        QTest::addRow("periods") << QStringLiteral(
            "<periods><period period=\"3\" name=\"ثالثة\"/><period name=\" 2 \"/><period period=\"0\" name=\"4\"/>"
            "<period period=\"x\" name=\"1\"/><period period=\"-1\"/><period/><period period=\" 5 \"/>"
            "<period period=\"99999999999\" name=\"6\"/></periods>")
            << QStringList{"period 1 [1]", "period 2 [ 2 ]", "period 3 [ثالثة]", "period 5 -"};
        QTest::addRow("subjects") << QStringLiteral(
            "<subjects><subject id=\" s1 \" name=\"  رياضيات \"/><subject id=\"s2\"/><subject name=\"بلا رقم\"/></subjects>")
            << QStringList{"subject [ s1 ] [رياضيات]", "subject [s2] []"};
        QTest::addRow("grades and groups") << QStringLiteral(
            "<grades><grade name=\" الأول \"/><grade name=\"  \"/><grade grade=\"2\"/></grades>"
            "<groups><group id=\"g1\" classid=\"c1\"/><group id=\"g2\" classid=\"c1\" name=\" نصف \"/>"
            "<group id=\"g3\" name=\"بلا فصل\"/><group id=\"g4\" classid=\"\"/></groups>")
            << QStringList{"grade [الأول]", "group [g1] [مجموعة g1]", "group [g2] [نصف]"};
        // Blank numbers are numbers not given: one period a card, no weekly periods. An id list keeps each
        // id once.
        QTest::addRow("lessons") << QStringLiteral(
            "<teachers><teacher id=\"t1\" name=\"س\"/><teacher id=\"t2\" name=\"م\"/></teachers>"
            "<classes><class id=\"c1\" name=\"أ\"/><class id=\"c2\" name=\"ب\"/><class id=\"c3\" name=\"ج\"/></classes>"
            "<lessons>"
            "<lesson id=\"l1\" classids=\" c1 ,,c2, c1 \" subjectid=\" s1 \" teacherids=\"t1, ,t2\" periodsperweek=\"1.5\"/>"
            "<lesson id=\"l2\" classids=\"  \" periodspercard=\" \" periodsperweek=\"\"/>"
            "<lesson id=\"l4\" periodspercard=\" 3 \" periodsperweek=\" 4 \"/>"
            "<lesson classids=\"c1\"/>"
            "</lessons>")
            << QStringList{"teacher [t1] [س] - -", "teacher [t2] [م] - -", "class [c1] [أ]", "class [c2] [ب]",
                           "class [c3] [ج]", "lesson [l1] classes=[c1|c2] subject=[ s1 ] teachers=[t1|t2] ppc=1 ppw=1.5",
                           "lesson [l2] classes=[] subject=[] teachers=[] ppc=1 ppw=0",
                           "lesson [l4] classes=[] subject=[] teachers=[] ppc=3 ppw=4"};
        // The export's day is its highest period (7) and its week that day times its cards' days (5): a
        // number outside them, or none, is no number aSc writes, and its lesson is left out and said.
        QTest::addRow("lesson numbers within the export's day and week") << QStringLiteral(
            "<periods><period period=\"1\"/><period period=\"7\"/></periods>"
            "<lessons>"
            "<lesson id=\"ok\" periodspercard=\"7\" periodsperweek=\"35\"/>"
            "<lesson id=\"w1\" periodsperweek=\"1e9\"/><lesson id=\"w2\" periodsperweek=\"NaN\"/>"
            "<lesson id=\"w3\" periodsperweek=\"-3\"/><lesson id=\"w4\" periodsperweek=\"inf\"/>"
            "<lesson id=\"w5\" periodsperweek=\"abc\"/><lesson id=\"w6\" periodsperweek=\"35.5\"/>"
            "<lesson id=\"c1\" periodspercard=\"99999999999\"/><lesson id=\"c2\" periodspercard=\"0\"/>"
            "<lesson id=\"c3\" periodspercard=\"-2\"/><lesson id=\"c4\" periodspercard=\"two\"/>"
            "<lesson id=\"c5\" periodspercard=\"8\"/><lesson id=\"c6\" periodspercard=\"1.5\"/>"
            "</lessons>"
            "<cards><card lessonid=\"ok\" period=\"1\" days=\"00100\"/></cards>")
            << QStringList{"period 1 -", "period 7 -",
                           "lesson [ok] classes=[] subject=[] teachers=[] ppc=7 ppw=35",
                           "card [ok] p=1 days=[00100] rooms=[]",
                           "LEFT OUT lesson [w1] periodsperweek=[1e9]: outside 0…35",
                           "LEFT OUT lesson [w2] periodsperweek=[NaN]: not a number",
                           "LEFT OUT lesson [w3] periodsperweek=[-3]: outside 0…35",
                           "LEFT OUT lesson [w4] periodsperweek=[inf]: not a number",
                           "LEFT OUT lesson [w5] periodsperweek=[abc]: not a number",
                           "LEFT OUT lesson [w6] periodsperweek=[35.5]: outside 0…35",
                           "LEFT OUT lesson [c1] periodspercard=[99999999999]: outside 1…7",
                           "LEFT OUT lesson [c2] periodspercard=[0]: outside 1…7",
                           "LEFT OUT lesson [c3] periodspercard=[-2]: outside 1…7",
                           "LEFT OUT lesson [c4] periodspercard=[two]: not a number",
                           "LEFT OUT lesson [c5] periodspercard=[8]: outside 1…7",
                           "LEFT OUT lesson [c6] periodspercard=[1.5]: not a number"};
        // A card stands on one day of one period: a mask marking several days, none, or holding anything
        // but "0" and "1" (blanks shift the days) is said, as is a period out of the day (24 periods
        // where the export lists none). Without its lesson, period or days a card places nothing: said.
        QTest::addRow("cards") << QStringLiteral(
            "<classes><class id=\"c\" name=\"c\"/></classes>"
            "<classrooms><classroom id=\"r1\" name=\"r1\"/><classroom id=\"r2\" name=\"r2\"/></classrooms>"
            "<lessons><lesson id=\"l1\" subjectid=\"s\" classids=\"c\"/></lessons>"
            "<cards>"
            "<card lessonid=\"l1\" period=\"2\" days=\"01000\" classroomids=\"r1, r2\"/>"
            "<card lessonid=\"l1\" period=\"1\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"\"/>"
            "<card lessonid=\"\" period=\"1\" days=\"10000\"/>"
            "<card lessonid=\"l1\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"3\" days=\"00001\"/>"
            "<card lessonid=\"l1\" period=\"0\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"x\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"99999999999\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"25\" days=\"10000\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"11111\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"%1\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"00000\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\" 01000 \"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"01020\"/>"
            "</cards>").arg(QString(64, QLatin1Char('1')))
            << QStringList{"class [c] [c]", "classroom [r1] [r1]", "classroom [r2] [r2]",
                           "lesson [l1] classes=[c] subject=[s] teachers=[] ppc=1 ppw=0",
                           "card [l1] p=2 days=[01000] rooms=[r1|r2]", "card [l2] p=3 days=[00001] rooms=[]",
                           "LEFT OUT card [l1] days=[]: not given", "LEFT OUT card [l1] days=[]: not given",
                           "LEFT OUT card [] lessonid=[]: not given", "LEFT OUT card [l1] period=[]: not given",
                           "LEFT OUT card [l1] period=[0]: outside 1…24",
                           "LEFT OUT card [l2] period=[x]: not a number",
                           "LEFT OUT card [l2] period=[99999999999]: outside 1…24",
                           "LEFT OUT card [l2] period=[25]: outside 1…24",
                           "LEFT OUT card [l1] days=[11111]: not one day",
                           "LEFT OUT card [l1] days=[" + QString(64, QLatin1Char('1')) + "]: not one day",
                           "LEFT OUT card [l1] days=[00000]: not one day",
                           "LEFT OUT card [l1] days=[ 01000 ]: not one day",
                           "LEFT OUT card [l1] days=[01020]: not one day"};
        // An id list naming more ids than the file has items of their kind (repeats counted, blanks not) is
        // no list aSc writes: its plan line or card is left out and said by name.
        QTest::addRow("id lists longer than their kind") << QStringLiteral(
            "<teachers><teacher id=\"t\" name=\"س\"/></teachers>"
            "<classes><class id=\"c1\" name=\"أ\"/><class id=\"c2\" name=\"ب\"/></classes>"
            "<classrooms><classroom id=\"r\" name=\"ق\"/></classrooms>"
            "<lessons>"
            "<lesson id=\"twice\" classids=\"c1,c1\" teacherids=\"t\"/>"
            "<lesson id=\"three\" classids=\"c1,c2,c1\"/>"
            "<lesson id=\"teachers\" teacherids=\"t,t\"/>"
            "<lesson id=\"commas\" classids=\",,, ,,\" teacherids=\",\"/>"
            "<lesson id=\"unknown\" classids=\"x,y,z\"/>"
            "</lessons>"
            "<cards>"
            "<card lessonid=\"twice\" period=\"1\" days=\"10000\" classroomids=\"r\"/>"
            "<card lessonid=\"twice\" period=\"2\" days=\"10000\" classroomids=\"r, r\"/>"
            "</cards>")
            << QStringList{"teacher [t] [س] - -", "class [c1] [أ]", "class [c2] [ب]", "classroom [r] [ق]",
                           "lesson [twice] classes=[c1] subject=[] teachers=[t] ppc=1 ppw=0",
                           "lesson [commas] classes=[] subject=[] teachers=[] ppc=1 ppw=0",
                           "card [twice] p=1 days=[10000] rooms=[r]",
                           "LEFT OUT lesson [three] classids=[3]: more ids than 2 in the file",
                           "LEFT OUT lesson [teachers] teacherids=[2]: more ids than 1 in the file",
                           "LEFT OUT lesson [unknown] classids=[3]: more ids than 2 in the file",
                           "LEFT OUT card [twice] classroomids=[2]: more ids than 1 in the file"};
        // The first item of an id is kept and every later one of its kind said, whatever it holds; ids
        // compare as written, and kinds do not share ids.
        QTest::addRow("repeated ids") << QStringLiteral(
            "<subjects><subject id=\"s1\" name=\"رياضيات\"/><subject id=\"S1\" name=\"علوم\"/><subject id=\"s1\" name=\"لغة\"/></subjects>"
            "<teachers><teacher id=\"s1\" name=\"سارة\"/><teacher id=\"s1\" name=\"منى\"/></teachers>"
            "<classes><class id=\"c1\" name=\"أ\"/><class id=\"c1\" name=\"أ\"/></classes>"
            "<classrooms><classroom id=\"r1\" name=\"مختبر\"/><classroom id=\"r1 \" name=\"قاعة\"/><classroom id=\"r1\" name=\"ملعب\"/></classrooms>"
            "<lessons><lesson id=\"L\" periodsperweek=\"2\"/><lesson id=\"L\" periodsperweek=\"3\"/>"
            "<lesson id=\"M\" periodsperweek=\"NaN\"/><lesson id=\"M\" periodsperweek=\"1\"/></lessons>")
            << QStringList{"subject [s1] [رياضيات]", "subject [S1] [علوم]", "teacher [s1] [سارة] - -",
                           "class [c1] [أ]", "classroom [r1] [مختبر]", "classroom [r1 ] [قاعة]",
                           "lesson [L] classes=[] subject=[] teachers=[] ppc=1 ppw=2",
                           "LEFT OUT subject [s1] [لغة]: repeated id", "LEFT OUT teacher [s1] [منى]: repeated id",
                           "LEFT OUT class [c1] [أ]: repeated id", "LEFT OUT classroom [r1] [ملعب]: repeated id",
                           "LEFT OUT lesson [L]: repeated id",
                           "LEFT OUT lesson [M] periodsperweek=[NaN]: not a number", "LEFT OUT lesson [M]: repeated id"};
        QTest::addRow("element names are case-sensitive") << QStringLiteral(
            "<Subjects><Subject id=\"S\" name=\"x\"/></Subjects><subjects><x:subject xmlns:x=\"urn:x\" id=\"s\"/></subjects>")
            << QStringList{"subject [s] []"};
    }
    void elementRules()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, records);
        const AscTimetableData data = parseAscTimetableXmlString(QStringLiteral("<timetable>") + body + QStringLiteral("</timetable>"));
        QCOMPARE(describe(data), records);
        QVERIFY(!data.ascVersion);
    }

    // One school written in three encodings (and without a declaration, with a byte-order mark, with a
    // late declaration) reads as the same records; only the Central European names differ.
    void oneSchoolInEveryEncoding()
    {
        const AscTimetableData utf8 = readBytes(fixture("school-utf8.xml"));
        QCOMPARE(utf8.ascVersion, std::optional<QString>(QStringLiteral("2024.13.2")));
        QCOMPARE(utf8.periods.size(), 7);
        QCOMPARE(utf8.subjects.size(), 5);
        QCOMPARE(utf8.teachers.size(), 4);
        QCOMPARE(utf8.classes.size(), 3);
        QCOMPARE(utf8.classrooms.size(), 3);
        QCOMPARE(utf8.grades.size(), 2);
        QCOMPARE(utf8.groups.size(), 3);
        QCOMPARE(utf8.lessons.size(), 6);
        QCOMPARE(utf8.cards.size(), 11);
        QCOMPARE(utf8.teachers.at(2).name, QStringLiteral("خالد العتيبي"));
        QCOMPARE(utf8.subjects.at(3).name, QStringLiteral("تربية إسلامية"));
        QCOMPARE(utf8.lessons.at(1).periodsPerCard, 2);
        QCOMPARE(utf8.lessons.at(5).periodsPerWeek, 0.5);

        const QStringList expected = describe(utf8);
        for (const char* name : {"school-windows-1256.xml", "school-no-declaration.xml", "school-no-declaration-1256.xml",
                                 "school-bom.xml", "school-late-declaration.xml"})
            QCOMPARE(describe(readBytes(fixture(QString::fromLatin1(name)))), expected);

        // UTF-16 in both byte orders, with and without its byte-order mark.
        const QString text = QString::fromUtf8(fixture("school-utf8.xml"));
        QCOMPARE(describe(readBytes("\xFF\xFE" + encoded(text, QStringConverter::Utf16LE, "UTF-16"))), expected);
        QCOMPARE(describe(readBytes(encoded(text, QStringConverter::Utf16LE, "UTF-16"))), expected);
        QCOMPARE(describe(readBytes("\xFE\xFF" + encoded(text, QStringConverter::Utf16BE, "UTF-16BE"))), expected);
        QCOMPARE(describe(readBytes(encoded(text, QStringConverter::Utf16BE, "UTF-16"))), expected);

        const AscTimetableData ce = readBytes(fixture("school-windows-1250.xml"));
        const auto masked = [](const QString&) { return QStringLiteral("…"); };
        QCOMPARE(describe(ce, masked), describe(utf8, masked));
        QCOMPARE(ce.subjects.at(1).name, QStringLiteral("Český jazyk"));
        QCOMPARE(ce.teachers.at(1).name, QStringLiteral("Zuzana Šťastná"));
        QCOMPARE(ce.teachers.at(2).name, QStringLiteral("Łukasz Różański"));
        QCOMPARE(ce.teachers.at(3).name, QStringLiteral("Ödön Szőke"));
        QCOMPARE(ce.classrooms.at(2).name, QStringLiteral("Tělocvična"));
    }

    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");  // exact, or a prefix when it ends in ": "

        // The XML reader's reasons in Arabic, with the line and column it stopped at.
        QTest::addRow("empty") << QString() << badXml + QStringLiteral("انتهى الملف قبل أن يكتمل المستند (السطر 1، العمود 0)");
        QTest::addRow("not xml") << QStringLiteral("hello") << badXml + QStringLiteral("متوقع وسم بداية (السطر 1، العمود 1)");
        QTest::addRow("unclosed") << QStringLiteral("<timetable>\n<subjects></timetable>") << badXml + QStringLiteral("وسم الإغلاق لا يطابق وسم الفتح (السطر 2، العمود 22)");
        QTest::addRow("two roots") << QStringLiteral("<timetable/><timetable/>") << badXml + QStringLiteral("محتوى بعد نهاية المستند (السطر 1، العمود 24)");
        QTest::addRow("cut short") << QStringLiteral("<timetable>\n<subjects>\n<subject id=\"s\"") << badXml + QStringLiteral("انتهى الملف قبل أن يكتمل المستند (السطر 3، العمود 15)");
        QTest::addRow("undeclared entity") << QStringLiteral("<timetable><subjects><subject id=\"s\" name=\"&x;\"/></subjects></timetable>") << badXml + QStringLiteral("الكيان «x» غير معرّف (السطر 1، العمود 46)");
        QTest::addRow("attribute twice") << QStringLiteral("<timetable><subject id=\"a\" id=\"b\"/></timetable>") << badXml + QStringLiteral("الخاصية «id» مكررة في العنصر (السطر 1، العمود 35)");
        QTest::addRow("bad character") << QStringLiteral("<timetable>\n  <subject id=\"a\" name=\"\u0001\"/></timetable>") << badXml + QStringLiteral("محرف في غير موضعه (السطر 2، العمود 25)");
        QTest::addRow("entity") << QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE timetable [\n<!ENTITY a \"aaaa\">\n]>\n<timetable/>")
                                << QStringLiteral("الملف يعرّف كيانات XML (ENTITY) ولا يكتبها aSc، فلم يُقرأ: (السطر 4، العمود 2)");
        QTest::addRow("other root") << QStringLiteral("<?xml version=\"1.0\"?><school><timetable/></school>")
                                    << QStringLiteral("الجذر المتوقع timetable وليس school");
        QTest::addRow("other root, prefixed") << QStringLiteral("<a:Timetable xmlns:a=\"urn:a\"/>")
                                              << QStringLiteral("الجذر المتوقع timetable وليس Timetable");
    }
    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            parseAscTimetableXmlString(text);
            QFAIL("no exception");
        } catch (const AscTimetableParseException& e) {
            if (message.endsWith(QLatin1String(": "))) {
                QVERIFY2(e.message().startsWith(message) && e.message().size() > message.size(), qPrintable(e.message()));
            } else {
                QCOMPARE(e.message(), message);
            }
            QCOMPARE(e.toString(), QStringLiteral("AscTimetableParseException: ") + e.message());
            QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        }
    }

    void prefixedRootIsRead()
    {
        const AscTimetableData d = parseAscTimetableXmlString(
            QStringLiteral("\uFEFF<a:timetable xmlns:a=\"urn:a\" ascttversion=\" 7 \"><a:subjects><a:subject id=\"s\" name=\"x\"/></a:subjects></a:timetable>"));
        QCOMPARE(d.ascVersion, std::optional<QString>(QStringLiteral(" 7 ")));
        QCOMPARE(describe(d), QStringList{"subject [s] [x]"});
    }

    // Bytes the declared encoding does not have are read as U+FFFD and said, with the items whose values
    // hold them; a U+FFFD the file itself writes is no invalid byte.
    void invalidBytesAreSaid()
    {
        const AscTimetableData bad = readBytes(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timetable>\n"
            "<teachers><teacher id=\"t1\" name=\"\xD8\xB9\xFF\"/><teacher id=\"t2\" name=\"\xD8\xB9\"/></teachers>"
            "<classrooms><classroom id=\"r\" name=\"r\"/></classrooms>\n"
            "<lessons><lesson id=\"L\" subjectid=\"s\xC3\"/></lessons>\n"
            "<cards><card lessonid=\"L\" period=\"1\" days=\"10000\" classroomids=\"\xE0\x80\"/></cards>\n"
            "</timetable>");
        QCOMPARE(bad.invalidBytesIn, QStringLiteral("UTF-8"));
        QCOMPARE(describe(bad), (QStringList{"teacher [t1] [ع\uFFFD] - -", "teacher [t2] [ع] - -", "classroom [r] [r]",
                                             "lesson [L] classes=[] subject=[s\uFFFD] teachers=[] ppc=1 ppw=0",
                                             "card [L] p=1 days=[10000] rooms=[\uFFFD\uFFFD]",
                                             "SAID teacher [t1] [ع\uFFFD]: invalid bytes", "SAID lesson [L]: invalid bytes",
                                             "SAID card [L]: invalid bytes"}));
        QCOMPARE(bad.problems.at(0).line, 3);
        QCOMPARE(bad.problems.at(2).lesson.subjectId, QStringLiteral("s\uFFFD"));

        // Outside every item: the file is said to hold them, no item is.
        const AscTimetableData comment = readBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><timetable><!-- \xFF -->"
                                                   "<subjects><subject id=\"s\" name=\"x\"/></subjects></timetable>");
        QCOMPARE(comment.invalidBytesIn, QStringLiteral("UTF-8"));
        QVERIFY(comment.problems.isEmpty());

        // A lone surrogate in UTF-16.
        const AscTimetableData utf16 = readBytes(
            encoded(QStringLiteral("<timetable><subjects><subject id=\"s\" name=\"x\"/></subjects></timetable>"),
                    QStringConverter::Utf16LE, {}).replace(QByteArray("x\0", 2), QByteArray("\x00\xD8", 2)));
        QCOMPARE(utf16.invalidBytesIn, QStringLiteral("UTF-16LE"));
        QCOMPARE(describe(utf16), (QStringList{"subject [s] [\uFFFD]", "SAID subject [s] [\uFFFD]: invalid bytes"}));

        const AscTimetableData written = readBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><timetable>"
                                                   "<subjects><subject id=\"s\" name=\"\xEF\xBF\xBD\"/></subjects></timetable>");
        QVERIFY(written.invalidBytesIn.isEmpty());
        QVERIFY(written.problems.isEmpty());
    }

    // A file larger than any export is refused before a byte of it is read; a stream (whose size is not
    // known) once it passes the bound.
    void largeFilesAreRefusedUnread()
    {
        const QString tooLarge = QStringLiteral("الملف أكبر من أي ملف تصدير من aSc فلم يُقرأ (الحد 32.0 ميغابايت): ");
        GeneratedFile file(ascMaxFileBytes + 1);
        // The file's own size: in bytes where its megabytes read as the bound's.
        QCOMPARE(refusal([&] { readAscTimetableFileBytes(file); }), tooLarge + QStringLiteral("حجمه 33554433 بايت"));
        QCOMPARE(file.bytesRead, 0);
        GeneratedFile huge(200LL * 1024 * 1024);
        QCOMPARE(refusal([&] { readAscTimetableFileBytes(huge); }), tooLarge + QStringLiteral("حجمه 200.0 ميغابايت"));
        QCOMPARE(refusal([&] { readAscTimetableBytes(QByteArray(ascMaxFileBytes + 200000, ' ')); }),
                 tooLarge + QStringLiteral("حجمه 32.2 ميغابايت"));
        QCOMPARE(huge.bytesRead, 0);

        GeneratedFile stream(0, true);
        QVERIFY(refusal([&] { readAscTimetableFileBytes(stream, 1000); }).startsWith(QStringLiteral("الملف أكبر")));
        GeneratedFile endless(0, true);
        QCOMPARE(refusal([&] { readAscTimetableFileBytes(endless); }), tooLarge + QStringLiteral("أكثر من 32.0 ميغابايت"));
        QVERIFY2(stream.bytesRead < 100000, qPrintable(QString::number(stream.bytesRead)));

        // At the bound a file is read; past it, the bytes are refused before they are decoded.
        const QByteArray small = "<timetable><subjects><subject id=\"s\" name=\"x\"/></subjects></timetable>";
        QBuffer buffer;
        buffer.setData(small);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(readAscTimetableFileBytes(buffer, small.size()), small);
        QCOMPARE(readAscTimetableBytes(small, small.size()).subjects.size(), 1);
        QVERIFY(refusal([&] { readAscTimetableBytes(small, small.size() - 1); }).startsWith(QStringLiteral("الملف أكبر")));
        buffer.seek(0);
        QVERIFY(refusal([&] { readAscTimetableFileBytes(buffer, small.size() - 1); }).startsWith(QStringLiteral("الملف أكبر")));
    }

    // Exports nest three levels; a file nested past the bound is refused where it goes deeper, so that a
    // run of unclosed tags is never gathered whole.
    void deepFilesAreRefused()
    {
        const auto nested = [](int depth, bool closed) {
            QString text = QStringLiteral("<timetable>") + QStringLiteral("<x>").repeated(depth - 2) +
                           QStringLiteral("<subject id=\"s\" name=\"deep\"/>");
            if (closed)
                text += QStringLiteral("</x>").repeated(depth - 2) + QStringLiteral("</timetable>");
            return text;
        };
        QCOMPARE(describe(parseAscTimetableXmlString(nested(ascMaxDepth, true))), QStringList{"subject [s] [deep]"});
        const QString deeper = QStringLiteral("الملف متداخل أعمق مما يكتبه aSc (أكثر من 32 مستوى)، عند السطر 1");
        QCOMPARE(refusal([&] { parseAscTimetableXmlString(nested(ascMaxDepth + 1, true)); }), deeper);
        QCOMPARE(refusal([&] { parseAscTimetableXmlString(nested(1000000, false)); }), deeper);
    }

    // No export declares entities: a file that does is refused before any is expanded (a few bytes of them
    // can stand for gigabytes, each expansion within the XML reader's own limit), and external ones are
    // never read.
    void entities()
    {
        const QString declares = QStringLiteral("الملف يعرّف كيانات XML (ENTITY) ولا يكتبها aSc، فلم يُقرأ: ");
        QString bomb = QStringLiteral("<!DOCTYPE timetable [<!ENTITY a \"aaaaaaaaaa\">");
        for (const char* e : {"b", "c", "d", "e", "f", "g"})
            bomb += QStringLiteral("<!ENTITY %1 \"%2\">").arg(QLatin1String(e), QString(QStringLiteral("&%1;")).arg(QChar(e[0] - 1)).repeated(10));
        bomb += QStringLiteral("]><timetable><subjects><subject id=\"s\" name=\"&g;\"/></subjects></timetable>");
        QVERIFY(refusal([&] { parseAscTimetableXmlString(bomb); }).startsWith(declares + QStringLiteral("(السطر 1، العمود ")));

        const QString wide = QStringLiteral("<!DOCTYPE timetable [<!ENTITY a \"%1\">]><timetable><subjects><subject id=\"s\" "
                                            "name=\"%2\"/></subjects></timetable>")
                                 .arg(QString(4000, QLatin1Char('a')), QStringLiteral("&a;").repeated(20000));
        QVERIFY(refusal([&] { parseAscTimetableXmlString(wide); }).startsWith(declares));

        QFile secret(QStringLiteral(TAVRO_ASC_FIXTURES "/school-utf8.xml"));
        const QString external = QStringLiteral("<!DOCTYPE timetable [<!ENTITY x SYSTEM \"file://%1\">]>"
                                                "<timetable><subjects><subject id=\"s\" name=\"a\">&x;</subject></subjects>"
                                                "</timetable>").arg(QFileInfo(secret).absoluteFilePath());
        QVERIFY(refusal([&] { parseAscTimetableXmlString(external); }).startsWith(declares));
        // A document type without entities is read.
        QCOMPARE(describe(parseAscTimetableXmlString(QStringLiteral("<!DOCTYPE timetable><timetable><subjects>"
                                                                   "<subject id=\"s\" name=\"a &amp; b\"/></subjects></timetable>"))),
                 QStringList{"subject [s] [a & b]"});
    }

    // Damaged files end in records or in the parse exception; anything else fails or crashes here.
    void damagedFilesNeverCrash()
    {
        int failures = 0;
        int reads = 0;
        const auto attempt = [&](const QByteArray& bytes) {
            try {
                readBytes(bytes);
                ++reads;
            } catch (const AscTimetableParseException&) {
                ++failures;
            }
        };
        quint32 seed = 12345;
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (const char* name : {"school-utf8.xml", "school-windows-1256.xml", "school-windows-1250.xml"}) {
            const QByteArray original = fixture(QString::fromLatin1(name));
            for (qsizetype cut = 0; cut < original.size(); cut += 37)
                attempt(original.left(cut));
            for (int i = 0; i < 300; ++i) {
                QByteArray flipped = original;
                for (int k = 0; k < 1 + int(next() % 4); ++k)
                    flipped[qsizetype(next() % flipped.size())] ^= char(1u << (next() % 8));
                attempt(flipped);
            }
        }
        // Deep nesting must not exhaust the stack while the tree is walked or released.
        attempt("<timetable>" + QByteArray("<x>").repeated(200000) + QByteArray("</x>").repeated(200000) + "</timetable>");
        QVERIFY(failures > 0);
        QVERIFY(reads > 0);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestAscReading)
#include "test_asc_reading.moc"
