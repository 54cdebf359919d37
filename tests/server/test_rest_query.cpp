// The /rest/v1 query-string parser: input → parsed form, or the exact refusal.

#include "api_error.h"
#include "rest_query.h"

#include "test_main.h"

namespace {

std::string describe(const rest::ColumnRef& c)
{
    std::string s = c.column;
    for (const auto& step : c.path)
        s += (step.asText ? "->>" : "->") + step.key;
    return s;
}

std::string describe(const std::vector<rest::SelectItem>& items)
{
    std::string s;
    for (const auto& it : items) {
        if (!s.empty())
            s += " ";
        switch (it.kind) {
        case rest::SelectItem::Kind::Star:
            s += "*";
            break;
        case rest::SelectItem::Kind::Column:
            s += (it.alias.empty() ? "" : it.alias + "=") + describe(it.column) + (it.cast.empty() ? "" : "::" + it.cast);
            break;
        case rest::SelectItem::Kind::Embed:
            s += (it.alias.empty() ? "" : it.alias + "=") + it.relation + (it.hint.empty() ? "" : "!" + it.hint) +
                 (it.inner ? "!inner" : "") + "[" + describe(it.children) + "]";
            break;
        }
    }
    return s;
}

std::string describe(const rest::Filter& f)
{
    std::string s = describe(f.column) + (f.negate ? " not " : " ") + f.op + " ";
    if (f.op == "in" || (f.op == "ov" && !f.values.empty())) {
        s += "[";
        for (size_t i = 0; i < f.values.size(); ++i)
            s += (i ? "|" : "") + f.values[i];
        return s + "]";
    }
    return s + f.value;
}

std::string describe(const rest::Condition& c)
{
    if (c.kind == rest::Condition::Kind::Leaf)
        return describe(c.filter);
    std::string s = std::string(c.negate ? "not " : "") + (c.kind == rest::Condition::Kind::Or ? "or(" : "and(");
    for (size_t i = 0; i < c.items.size(); ++i)
        s += (i ? ", " : "") + describe(c.items[i]);
    return s + ")";
}

// Runs `f`; answers its description, or "error CODE" when it refuses.
template <typename F>
QString outcome(F&& f)
{
    try {
        return QString::fromStdString(f());
    } catch (const ApiError& e) {
        return "error " + QString::fromStdString(e.code);
    }
}

}  // namespace

class TestRestQuery : public QObject {
    Q_OBJECT

private slots:
    void select_data();
    void select();
    void filter_data();
    void filter();
    void logic_data();
    void logic();
    void order_data();
    void order();
    void levels();
};

void TestRestQuery::select_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addRow("star") << "*" << "*";
    QTest::addRow("columns") << "id,name" << "id name";
    QTest::addRow("alias and cast") << "n:name,count::text" << "n=name count::text";
    QTest::addRow("nested embedding") << "*,lesson:lessons(*,subject:subjects(*))"
                                      << "* lesson=lessons[* subject=subjects[*]]";
    QTest::addRow("white space is not significant") << " * , lesson : lessons ( * , subject:subjects( * ) ) "
                                                     << "* lesson=lessons[* subject=subjects[*]]";
    QTest::addRow("hint and inner") << "lessons!lessons_subject_id_fkey!inner(id)"
                                    << "lessons!lessons_subject_id_fkey!inner[id]";
    QTest::addRow("json path") << "metadata->kind,t:metadata->a->>b" << "metadata->kind t=metadata->a->>b";
    QTest::addRow("quoted name keeps spaces") << "\"a b\"" << "a b";
    QTest::addRow("unclosed embedding") << "*,lessons(*" << "error PGRST100";
    QTest::addRow("stray parenthesis") << "id)" << "error PGRST100";
    QTest::addRow("empty item") << "id,,name" << "error PGRST100";
    QTest::addRow("cast with punctuation") << "name::text;drop" << "error PGRST100";
    QTest::addRow("hint without embedding") << "name!inner" << "error PGRST100";
}

void TestRestQuery::select()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { return describe(rest::parseSelect(input.toStdString())); }), expected);
}

void TestRestQuery::filter_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("eq") << "school_id" << "eq.abc" << "school_id eq abc";
    QTest::addRow("value keeps its dots") << "name" << "eq.a.b.c" << "name eq a.b.c";
    QTest::addRow("not") << "x" << "not.is.null" << "x not is null";
    QTest::addRow("is is case-blind") << "x" << "is.NULL" << "x is null";
    QTest::addRow("is takes only its words") << "x" << "is.maybe" << "error PGRST100";
    QTest::addRow("in") << "id" << "in.(1,2,3)" << "id in [1|2|3]";
    QTest::addRow("in with quoted comma and quote") << "name" << R"(in.("a,b","c\"d",e))"
                                                    << R"(name in [a,b|c"d|e])";
    QTest::addRow("in empty") << "id" << "in.()" << "id in []";
    QTest::addRow("in without parentheses") << "id" << "in.1,2" << "error PGRST100";
    QTest::addRow("in unterminated quote") << "id" << R"(in.("a))" << "error PGRST100";
    QTest::addRow("overlap list") << "class_ids" << "ov.(a,b)" << "class_ids ov [a|b]";
    QTest::addRow("json path column") << "metadata->>kind" << "eq.x" << "metadata->>kind eq x";
    QTest::addRow("unknown operator") << "x" << "drop.1" << "error PGRST100";
    QTest::addRow("missing operator") << "x" << "1" << "error PGRST100";
}

void TestRestQuery::filter()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { return describe(rest::parseFilter(column.toStdString(), value.toStdString())); }), expected);
}

void TestRestQuery::logic_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("or") << "or" << "(a.eq.1,b.is.null)" << "or(a eq 1, b is null)";
    QTest::addRow("nested and") << "or" << "(a.eq.1,and(b.gt.2,c.in.(x,y)))" << "or(a eq 1, and(b gt 2, c in [x|y]))";
    QTest::addRow("negated group") << "and" << "(a.eq.1,not.or(b.eq.2,c.eq.3))"
                                   << "and(a eq 1, not or(b eq 2, c eq 3))";
    QTest::addRow("quoted value with comma") << "or" << R"((name.eq."a,b",name.eq.c))" << "or(name eq a,b, name eq c)";
    QTest::addRow("not a list") << "or" << "a.eq.1" << "error PGRST100";
    QTest::addRow("item without operator") << "or" << "(a)" << "error PGRST100";
}

void TestRestQuery::logic()
{
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { return describe(rest::parseLogic(op.toStdString(), value.toStdString(), false)); }),
             expected);
}

void TestRestQuery::order_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << "name" << "name asc";
    QTest::addRow("desc nullslast") << "display_order.desc.nullslast" << "display_order desc nulls last";
    QTest::addRow("several") << "a.asc.nullsfirst,b.desc" << "a asc nulls first; b desc";
    QTest::addRow("json path") << "metadata->>k.desc" << "metadata->>k desc";
    QTest::addRow("unknown modifier") << "a.sideways" << "error PGRST100";
    QTest::addRow("empty term") << "a,,b" << "error PGRST100";
}

void TestRestQuery::order()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] {
                 std::string s;
                 for (const auto& t : rest::parseOrder(input.toStdString())) {
                     s += (s.empty() ? "" : "; ") + describe(t.column) + (t.descending ? " desc" : " asc");
                     if (t.nullsFirst)
                         s += *t.nullsFirst ? " nulls first" : " nulls last";
                 }
                 return s;
             }),
             expected);
}

void TestRestQuery::levels()
{
    const rest::Query q = rest::parseQuery({{"select", "*,lesson:lessons(*)"},
                                            {"school_id", "eq.s"},
                                            {"lesson.subject_id", "eq.x"},
                                            {"lesson.order", "id.desc"},
                                            {"lesson.limit", "2"},
                                            {"offset", "400"},
                                            {"limit", "400"},
                                            {"not.or", "(a.eq.1,b.eq.2)"},
                                            {"on_conflict", "school_id, teacher_id"}});
    QCOMPARE(q.levels.size(), size_t(2));
    const rest::Level& root = q.levels.at("");
    QCOMPARE(root.conditions.size(), size_t(2));
    QCOMPARE(describe(root.conditions[1]), std::string("not or(a eq 1, b eq 2)"));
    QCOMPARE(*root.limit, 400LL);
    QCOMPARE(*root.offset, 400LL);
    const rest::Level& lesson = q.levels.at("lesson");
    QCOMPARE(describe(lesson.conditions[0]), std::string("subject_id eq x"));
    QCOMPARE(*lesson.limit, 2LL);
    QCOMPARE(lesson.order.size(), size_t(1));
    QCOMPARE(*q.onConflict, (std::vector<std::string>{"school_id", "teacher_id"}));

    QCOMPARE(outcome([] {
                 rest::parseQuery({{"limit", "ten"}});
                 return std::string("ok");
             }),
             QString("error PGRST100"));
    // An rpc read takes its plain parameters as arguments.
    const rest::Query rpc = rest::parseQuery({{"phone", "0501"}, {"limit", "1"}}, true);
    QCOMPARE(rpc.rpcArgs.at("phone"), std::string("0501"));
    QVERIFY(rpc.levels.at("").limit.has_value());
}

TAVRO_TEST_GUILESS_MAIN(TestRestQuery)
#include "test_rest_query.moc"
