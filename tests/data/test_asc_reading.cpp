#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"

#include <QFile>
#include <QStringDecoder>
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
    return parseAscTimetableXmlString(decodeAscTimetableXmlBytes(bytes));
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
    return out;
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
        QTest::addRow("lessons") << QStringLiteral(
            "<lessons>"
            "<lesson id=\"l1\" classids=\" c1 ,,c2, c1 \" subjectid=\" s1 \" teacherids=\"t1, ,t2\" periodspercard=\"0\" periodsperweek=\"1.5\"/>"
            "<lesson id=\"l2\" classids=\"  \" periodspercard=\"-2\" periodsperweek=\"abc\"/>"
            "<lesson id=\"l3\" periodspercard=\"two\" periodsperweek=\"inf\"/>"
            "<lesson id=\"l4\" periodspercard=\" 3 \" periodsperweek=\" 4 \"/>"
            "<lesson id=\"l5\" periodsperweek=\"nan\"/>"
            "<lesson classids=\"c1\"/>"
            "</lessons>")
            << QStringList{"lesson [l1] classes=[c1|c2|c1] subject=[ s1 ] teachers=[t1|t2] ppc=1 ppw=1.5",
                           "lesson [l2] classes=[] subject=[] teachers=[] ppc=1 ppw=0",
                           "lesson [l3] classes=[] subject=[] teachers=[] ppc=1 ppw=0",
                           "lesson [l4] classes=[] subject=[] teachers=[] ppc=3 ppw=4",
                           "lesson [l5] classes=[] subject=[] teachers=[] ppc=1 ppw=0"};
        QTest::addRow("cards") << QStringLiteral(
            "<cards>"
            "<card lessonid=\"l1\" period=\"2\" days=\" 01000 \" classroomids=\"r1, r2\"/>"
            "<card lessonid=\"l1\" period=\"0\" days=\"10000\"/>"
            "<card lessonid=\"l1\" period=\"1\"/>"
            "<card lessonid=\"l1\" period=\"1\" days=\"\"/>"
            "<card lessonid=\"\" period=\"1\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"x\" days=\"10000\"/>"
            "<card lessonid=\"l2\" period=\"3\" days=\"00001\"/>"
            "</cards>")
            << QStringList{"card [l1] p=2 days=[ 01000 ] rooms=[r1|r2]", "card [l2] p=3 days=[00001] rooms=[]"};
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

        QTest::addRow("empty") << QString() << badXml;
        QTest::addRow("not xml") << QStringLiteral("hello") << badXml;
        QTest::addRow("unclosed") << QStringLiteral("<timetable><subjects></timetable>") << badXml;
        QTest::addRow("two roots") << QStringLiteral("<timetable/><timetable/>") << badXml;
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
