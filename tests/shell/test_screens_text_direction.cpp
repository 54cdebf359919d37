// Every screen and the dialogs that show records, built on a school whose names are Latin: each name, e-mail
// address, title, backend message or date shown inside an Arabic line must stand in a direction isolate (so
// that "J. Smith." does not read ".J. Smith" and "10-A" not "A-10"), every stored text of several lines keeps
// its lines, each in its own direction, where it is typed and where it is shown, and no direction mark may
// reach what is stored or exported.

#include <QDir>
#include <QProcessEnvironment>
#include "ui/widgets/stored_text.h"
#include "ui/shell/screen_inputs.h"
#include "platform/settings.h"
#include "platform/backend_client.h"
#include "backend_test_session.h"
#include "scripted_file_dialogs.h"
#include "session_client.h"
#include "dialog_answers.h"
#include "painted_text.h"
#include "test_services.h"
#include "xlsx_reader.h"

#include "data/school_app_admin_repository.h"
#include "logic/substitutions/substitutions_provider.h"
#include "platform/clipboard.h"
#include "ui/access/school_app_admins_section.h"
#include "ui/admin/admin_contact_messages_screen.h"
#include "ui/settings/schedule_management_dialogs.h"
#include "ui/statistics/snapshot_save_dialog.h"
#include "ui/plan/add_lesson_dialog.h"
#include "ui/plan/quick_assign_dialog.h"
#include "ui/settings/school_data_screen.h"
#include "ui/shell/screen_registry.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/add_substitute_dialog.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/teachers/teachers_screen.h"
#include "ui/generation/generation_dialogs.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/teacher_picker_dialog.h"
#include "ui/widgets/text_direction.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPaintEngine>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include "test_main.h"

#include <memory>

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// The user values of the school: each reads wrongly in an Arabic line unless isolated.
const QStringList kValues = {
    QStringLiteral("J. Smith."),    QStringLiteral("A. Brown."), QStringLiteral("English Lang."),
    QStringLiteral("Math.2nd.Jr."), QStringLiteral("10-A"),      QStringLiteral("1. nyelv"),
    QStringLiteral("Lab 2."),       QStringLiteral("Exam help."),
};

// A stored text of two lines, a Latin sentence and an Arabic one: each must keep its line and its direction
// (the Arabic sentence's period at its left end).
const QString kTwoLines = QStringLiteral("Term 1 (final). Lab (A) moved.\nشكراً لكم.");

bool opens(QChar c) {
    return c == QChar(0x2066) || c == QChar(0x2067) || c == QChar(0x2068);
}

// Whether [from, to) of `text` lies inside a direction isolate.
bool insideIsolate(const QString& text, qsizetype from, qsizetype to) {
    int depth = 0;
    for (qsizetype i = 0; i < from; ++i) {
        if (opens(text.at(i)))
            ++depth;
        else if (text.at(i) == QChar(0x2069) && depth > 0)
            --depth;
    }
    if (depth == 0)
        return false;
    int inner = depth;
    for (qsizetype i = from; i < to; ++i) {
        if (opens(text.at(i)))
            ++inner;
        else if (text.at(i) == QChar(0x2069) && --inner < depth)
            return false;
    }
    return true;
}

// What of `text` is shown without isolation: the school's values, and dates (yyyy-MM-dd, with or without a
// time); a date written day first is wrong whatever its marks.
QStringList unisolated(const QString& shown, const QStringList& values) {
    // The word joiners that keep an isolated value on one line stand between its characters.
    QString text = shown;
    text.remove(QChar(0x2060));
    QStringList out;
    for (const QString& v : values)
        for (qsizetype at = text.indexOf(v); at >= 0; at = text.indexOf(v, at + 1))
            if (!insideIsolate(text, at, at + v.size()))
                out << v;
    static const QRegularExpression date(QStringLiteral("\\d{4}-\\d{2}-\\d{2}(?: \\d{2}:\\d{2})?"));
    for (auto it = date.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!insideIsolate(text, m.capturedStart(), m.capturedEnd()))
            out << m.captured();
    }
    static const QRegularExpression dayFirst(QStringLiteral("\\b\\d{2}-\\d{2}-\\d{4}\\b"));
    if (const QRegularExpressionMatch m = dayFirst.match(text); m.hasMatch())
        out << m.captured();
    return out;
}

// Whether a line of `text` joins two or more isolated values with no letter of its own between them: such a
// line has no direction of its own and is laid out left to right, its first value at the left end.
bool directionless(const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        int depth = 0, isolates = 0;
        bool strong = false;
        for (const QChar c : line) {
            if (opens(c)) {
                isolates += depth == 0 ? 1 : 0;
                ++depth;
            } else if (c == QChar(0x2069) && depth > 0) {
                --depth;
            } else if (depth == 0) {
                const QChar::Direction d = c.direction();
                strong = strong || d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
            }
        }
        if (isolates >= 2 && !strong)
            return true;
    }
    return false;
}

// Whether a line of `text` holds one isolate that starts with a Latin name and goes on with Arabic words
// of the interface: a whole mixed line isolated at once takes the direction of its first name, so it is
// laid out left to right with its Arabic words in reverse order ("J. Smith. — الأحد، الحصة 1" with the
// teacher at the far left). Each name of a line is isolated on its own instead.
bool isolatesAMixedLine(const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        int depth = 0;
        QChar::Direction first = QChar::DirON;
        for (const QChar c : line) {
            if (opens(c)) {
                if (depth == 0)
                    first = QChar::DirON;
                ++depth;
                continue;
            }
            if (c == QChar(0x2069) && depth > 0) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            const QChar::Direction d = c.direction();
            const bool strong = d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
            if (strong && first == QChar::DirON)
                first = d;
            else if (first == QChar::DirL && (d == QChar::DirR || d == QChar::DirAL))
                return true;
        }
    }
    return false;
}

QString nameOf(const QObject* o) {
    QStringList path;
    for (; o; o = o->parent())
        path.prepend(QString::fromLatin1(o->metaObject()->className()) +
                     (o->objectName().isEmpty() ? QString() : QLatin1Char('#') + o->objectName()));
    return path.mid(std::max<qsizetype>(0, path.size() - 3)).join(QLatin1Char('/'));
}

// Every text a widget tree shows or can show: labels, buttons, read-only fields, combo box entries, tabs,
// titles, tooltips, and every display text and header of its item models. Fields the user types in are
// the user's own input, as typed; a box of several lines (a stored text shown read-only) lays each line out
// in its own direction, needs no isolate and is read by multiLineFaults.
QList<QPair<QString, QString>> shownTexts(QWidget* root) {
    QList<QPair<QString, QString>> out;
    const auto add = [&](const QObject* o, const QString& what, const QString& text) {
        if (!text.isEmpty())
            out.append({nameOf(o) + QLatin1Char(' ') + what, text});
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        add(w, QStringLiteral("toolTip"), w->toolTip());
        if (w->isWindow())
            add(w, QStringLiteral("windowTitle"), w->windowTitle());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(w, QStringLiteral("text"), l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, QStringLiteral("text"), b->text());
        else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly())
            add(w, QStringLiteral("text"), e->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, QStringLiteral("title"), g->title());
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, QStringLiteral("item %1").arg(i), c->itemText(i));
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(w, QStringLiteral("tab %1").arg(i), tabs->tabText(i));
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            QList<QModelIndex> parents{QModelIndex()};
            while (!parents.isEmpty()) {
                const QModelIndex parent = parents.takeFirst();
                for (int r = 0; r < m->rowCount(parent); ++r)
                    for (int c = 0; c < m->columnCount(parent); ++c) {
                        const QModelIndex i = m->index(r, c, parent);
                        add(w, QStringLiteral("row %1 column %2").arg(r).arg(c), i.data(Qt::DisplayRole).toString());
                        add(w, QStringLiteral("row %1 tip").arg(r), i.data(Qt::ToolTipRole).toString());
                        if (c == 0 && m->hasChildren(i))
                            parents << i;
                    }
            }
            for (int c = 0; c < m->columnCount(); ++c)
                add(w, QStringLiteral("header %1").arg(c), m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r)
                add(w, QStringLiteral("row header %1").arg(r), m->headerData(r, Qt::Vertical).toString());
        }
    }
    return out;
}

// The lines of `root` that show a value or a date without isolation, with where they are. A window's title
// is drawn by the desktop, which shows the marks as they are: it holds none.
QStringList faultsOf(QWidget* root, const QStringList& values = kValues) {
    QStringList faults;
    for (const auto& [where, text] : shownTexts(root)) {
        if (where.endsWith(QLatin1String(" windowTitle"))) {
            if (textdir::hasMarks(text))
                faults << where + QStringLiteral(" holds direction marks: «") + textdir::plain(text) + QStringLiteral("»");
            continue;
        }
        if (const QStringList bad = unisolated(text, values); !bad.isEmpty())
            faults << where + QStringLiteral(": «") + textdir::plain(text) + QStringLiteral("» (") +
                          bad.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (directionless(text))
            faults << where + QStringLiteral(": «") + textdir::plain(text) + QStringLiteral("» reads left to right");
        if (isolatesAMixedLine(text))
            faults << where + QStringLiteral(": «") + textdir::plain(text) +
                          QStringLiteral("» isolates a whole line that starts with a Latin name");
    }
    // A label lays all its lines out in one direction: a stored text of several lines is shown where each
    // line takes its own (StoredTextView).
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (textdir::plain(label->text()).contains(kTwoLines.section(QLatin1Char('\n'), 0, 0).chopped(1)))
            faults << nameOf(label) + QStringLiteral(" shows a stored text of several lines in a label");
    faults.removeDuplicates();
    return faults;
}

// The visible labels of `root` that show a record's text alone and stand at the far (left) edge of their
// room: Qt aligns a plain label by its own text's direction, so a label made of an isolated Latin name
// leaves the right edge where the Arabic texts above and below it start.
QStringList misplacedLabels(QWidget* root) {
    QStringList faults;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        const QString text = l->text();
        if (!l->isVisibleTo(root) || text.isEmpty() || Qt::mightBeRichText(text) || text.isRightToLeft() ||
            l->layoutDirection() != Qt::RightToLeft || unisolated(text, {}).size() > 0)
            continue;
        bool value = false;
        for (const QString& v : kValues)
            value = value || text.contains(v);
        const Qt::Alignment horizontal = l->alignment() & Qt::AlignHorizontal_Mask;
        if (value && !(l->alignment() & Qt::AlignAbsolute) && horizontal == Qt::AlignLeft &&
            l->width() > l->sizeHint().width() + 8)
            faults << nameOf(l) + QStringLiteral(" stands at the left edge: «") + textdir::plain(text) + QStringLiteral("»");
    }
    return faults;
}

// The multi-line boxes of `root`, editable and read-only, that lay a line out of its own direction or away
// from its edge (a line's own, a stored text's the box's start), or where Tab types a tab: each
// editable box is tried with a Latin and an Arabic line (and given its text back), a read-only one is read
// as it stands.
QStringList multiLineFaults(QWidget* root) {
    QStringList faults;
    const QString sample = QStringLiteral("Term 1 (final).\nشكراً لكم");
    QList<QAbstractScrollArea*> boxes;
    for (QAbstractScrollArea* a : root->findChildren<QAbstractScrollArea*>())
        if ((qobject_cast<QTextEdit*>(a) || qobject_cast<QPlainTextEdit*>(a)) && a->isVisibleTo(root))
            boxes << a;
    for (QAbstractScrollArea* box : boxes) {
        auto* rich = qobject_cast<QTextEdit*>(box);
        auto* plainBox = qobject_cast<QPlainTextEdit*>(box);
        const bool editable = rich ? !rich->isReadOnly() : !plainBox->isReadOnly();
        QTextDocument* document = rich ? rich->document() : plainBox->document();
        const QString before = document->toPlainText();
        const auto setText = [&](const QString& text) {
            if (rich)
                rich->setPlainText(text);
            else
                plainBox->setPlainText(text);
            QApplication::processEvents();
        };
        if (editable) {
            if (!(rich ? rich->tabChangesFocus() : plainBox->tabChangesFocus()))
                faults << nameOf(box) + QStringLiteral(" types a tab on Tab");
            setText(sample);
        }
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const QString text = block.text();
            bool strong = false;
            for (QChar c : text)
                strong = strong || c.direction() == QChar::DirL || c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
            if (!layout || layout->lineCount() == 0 || !strong)
                continue;
            const bool rtl = text.isRightToLeft();
            const QTextLine line = layout->lineAt(0);
            const QRectF natural = line.naturalTextRect();
            const qreal slack = (line.width() - natural.width()) / 2;
            const Qt::LayoutDirection direction = layout->textOption().textDirection();
            const bool wrongDirection = direction != Qt::LayoutDirectionAuto && (direction == Qt::RightToLeft) != rtl;
            // A typed line starts at its own side, or stands in the middle (an address); never at the far side.
            // A stored text (StoredTextView) sets every line from the box's start edge, the Latin ones under
            // the Arabic ones.
            const bool fromRight = qobject_cast<StoredTextView*>(box) ? box->layoutDirection() == Qt::RightToLeft : rtl;
            const bool farSide =
                fromRight ? natural.left() - line.x() < slack - 2 : natural.left() - line.x() > slack + 2;
            if (wrongDirection || farSide)
                faults << nameOf(box) + QStringLiteral(" lays «") + text + QStringLiteral("» ") +
                              (wrongDirection ? QStringLiteral("in the other direction") : QStringLiteral("from the far edge"));
        }
        if (editable)
            setText(before);
    }
    return faults;
}

// Whether a painted line shows `value` turned round by its Arabic line: the final dot of "J. Smith." gone from
// its end, "10-A" read "A-10", "1. nyelv" without its number before it. An elided name ends in "…".
bool readsReversed(const QString& line, const QString& value) {
    if (value == QLatin1String("10-A"))
        return line.contains(QStringLiteral("A-10"));
    if (value == QLatin1String("1. nyelv")) {
        for (qsizetype at = line.indexOf(QStringLiteral("nyelv")); at >= 0; at = line.indexOf(QStringLiteral("nyelv"), at + 1))
            if (at < 3 || line.mid(at - 3, 3) != QLatin1String("1. "))
                return true;
        return false;
    }
    if (!value.endsWith(QLatin1Char('.')))
        return false;
    const QString stem = value.chopped(1);
    for (qsizetype at = line.indexOf(stem); at >= 0; at = line.indexOf(stem, at + 1)) {
        const QChar next = at + stem.size() < line.size() ? line.at(at + stem.size()) : QChar();
        if (next != QLatin1Char('.') && next != QChar(0x2026))
            return true;
    }
    return false;
}

// The painted lines of `root` (labels, buttons, cards drawn by delegates) where a value reads reversed.
QStringList paintedFaults(QWidget* root, const QString& where) {
    PaintedText device;
    {
        QPainter p(&device);
        root->render(&p);
    }
    QStringList faults;
    const QStringList lines = device.linesWithGaps();
    // The two lines of a stored text each read as typed, on lines of their own, each in its own direction:
    // as seen, the Arabic sentence's period stands left of its words.
    const QStringList stored = kTwoLines.split(QLatin1Char('\n'));
    const QString arabic = stored.at(1).chopped(1);
    QString arabicSeen = arabic;
    std::reverse(arabicSeen.begin(), arabicSeen.end());
    for (const QString& line : lines) {
        if (line.contains(stored.at(0).chopped(1)) && line.contains(arabic))
            faults << where + QStringLiteral(" painted two lines of a stored text as one: «") + line + QStringLiteral("»");
        if (readsReversed(line, stored.at(0)))
            faults << where + QStringLiteral(" painted: «") + line + QStringLiteral("» (") + stored.at(0) + QLatin1Char(')');
    }
    for (const QString& line : device.linesAsSeen())
        if (line.contains(arabicSeen + QLatin1Char('.')))
            faults << where + QStringLiteral(" painted «") + stored.at(1) + QStringLiteral("» left to right");
    for (qsizetype i = 0; i < lines.size(); ++i)
        for (const QString& value : kValues)
            // A name broken at a blank onto the next line ("1." over "nyelv", a cell's class) reads on as one.
            if (readsReversed(lines.at(i), value) &&
                (i == 0 || readsReversed(lines.at(i - 1).section(QLatin1Char('|'), -1) + QLatin1Char(' ') +
                                             lines.at(i).section(QLatin1Char('|'), 0, 0),
                                         value)))
                faults << where + QStringLiteral(" painted: «") + lines.at(i) + QStringLiteral("» (") + value + QLatin1Char(')');
    return faults;
}

// The record cards of `root` (absences, covers, swaps) where a line is painted over another: a text of two
// lines drawn in one line's room cuts the first line's top and the second's bottom, and the status chip
// under it covers the second.
QStringList cardOverlaps(QWidget* root, const QString& where) {
    QStringList faults;
    for (RecordCardList* list : root->findChildren<RecordCardList*>()) {
        if (!list->isVisibleTo(root) || !list->model())
            continue;
        // Lines closer than most of a line's height stand over each other.
        const int lineHeight = list->fontMetrics().height() * 85 / 100;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            PaintedText device;
            {
                QPainter painter(&device);
                QStyleOptionViewItem option;
                option.initFrom(list->viewport());
                option.widget = list;
                option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
                list->itemDelegate()->paint(&painter, option, index);
            }
            const QList<PaintedText::PlacedLine> lines = device.placedLines();
            for (const PaintedText::PlacedLine& a : lines)
                for (const PaintedText::PlacedLine& b : lines)
                    if (b.baseline > a.baseline && b.baseline - a.baseline < lineHeight && b.left < a.right &&
                        a.left < b.right && a.text.trimmed().size() > 1 && b.text.trimmed().size() > 1)
                        faults << where + QStringLiteral(" card %1: «").arg(row) + a.text + QStringLiteral("» and «") + b.text +
                                      QStringLiteral("» painted over each other");
            if (!lines.isEmpty() && lines.last().baseline > list->visualRect(index).height())
                faults << where + QStringLiteral(" card %1: «").arg(row) + lines.last().text + QStringLiteral("» below the card");
        }
    }
    return faults;
}

// Waits until `root` shows one of the values (a screen that loads), then a moment more; a screen that never
// shows one (the operator's screens) is read after the timeout.
void settle(QWidget* root, int timeoutMs = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(100);
        bool any = false;
        for (const auto& shown : shownTexts(root))
            for (const QString& v : kValues)
                any = any || textdir::plain(shown.second).contains(v);
        if (any)
            break;
    }
    QTest::qWait(300);
}

// With TAVRO_SCREENSHOTS set to a folder, `widget` is saved there at the two window sizes the screens are
// checked at, for a look by eye.
void screenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    const QSize before = widget->size();
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        if (widget->isWindow() && qobject_cast<QDialog*>(widget) == nullptr)
            widget->resize(size);
        QTest::qWait(150);
        widget->grab().save(QStringLiteral("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }
    widget->resize(before);
}

QDate nextWeekday(int dayOfWeek) {
    const QDate today = QDate::currentDate();
    return today.addDays((dayOfWeek - today.dayOfWeek() + 7) % 7);
}

// A school entered with Latin names: two subjects, two teachers (one white, as converted from FET), two
// classes, a room, two lessons placed on Sunday, a saved copy of the timetable, absences today and next
// Sunday, a message to the operator and an app administrator.
struct LatinSchool {
    // The lists the dialogs read, loaded as the screens load them.
    void fetchLists() {
        AppServices& services = kit.services;
        runTask(services.teachers->fetchTeachers(o.schoolId()));
        runTask(services.subjects->fetchSubjects(o.schoolId()));
        runTask(services.classes->fetchClasses(o.schoolId()));
        runTask(services.classrooms->fetchClassrooms(o.schoolId()));
    }

    explicit LatinSchool(const TestBackend& backend) : o(backend), kit(o.client()) {
        english = o.subject(QStringLiteral("English Lang."));
        math = o.subject(QStringLiteral("Math.2nd.Jr."));
        smith = o.teacher(QStringLiteral("J. Smith."),
                          Json{{"subjects_id", s(english)}, {"display_order", 1}, {"color", "#FFFFFF"},
                               {"notes", "Form tutor."}});
        brown = o.teacher(QStringLiteral("A. Brown."), Json{{"subjects_id", s(math)}, {"display_order", 2}});
        classA = OwnerSession::idOf(o.insertOne(QStringLiteral("classes"), Json{{"name", "10-A"}, {"display_order", 1}}));
        classB = OwnerSession::idOf(o.insertOne(QStringLiteral("classes"), Json{{"name", "1. nyelv"}, {"display_order", 2}}));
        room = o.classroom(QStringLiteral("Lab 2."));
        lessonA = o.lesson(english, 1, Json{{"teacher_id", s(smith)}, {"class_ids", {s(classA)}}});
        lessonB = o.lesson(math, 1,
                           Json{{"teacher_id", s(brown)}, {"partner_teacher_id", s(smith)},
                                {"class_ids", {s(classA), s(classB)}}});
        slotA = slot(lessonA, 0, 0);
        slot(lessonA, 0, 2);
        slotB = slot(lessonB, 1, 1);
        // The stored texts of several lines: a copy's description, an absence's reason, a cover's note, a swap's
        // reason and a message, each of a Latin and an Arabic line.
        o.insertOne(QStringLiteral("schedule_snapshots"),
                    Json{{"name", "Lab 2."}, {"description", s(kTwoLines)}, {"schedule_version", 1},
                         {"snapshot_data", Json::array()}});
        sunday = nextWeekday(7);
        const QString today = absence(QDate::currentDate());
        absence(sunday);
        o.insertOne(QStringLiteral("substitute_assignments"),
                    Json{{"absence_id", s(today)}, {"slot_id", s(slotA)}, {"original_teacher_id", s(smith)},
                         {"substitute_teacher_id", s(brown)}, {"status", "confirmed"}, {"notes", s(kTwoLines)}});
        o.insertOne(QStringLiteral("lesson_swaps"),
                    Json{{"first_slot_id", s(slotA)}, {"second_slot_id", s(slotB)},
                         {"swap_date", s(QDate::currentDate().toString(Qt::ISODate))}, {"reason", s(kTwoLines)},
                         {"status", "confirmed"}});
        const TestResponse r = backend.request(
            "POST", QStringLiteral("/rest/v1/contact_messages"),
            Json{{"user_email", s(o.owner.email)}, {"subject", "Exam help."}, {"message", s(kTwoLines)}},
            o.owner.accessToken, {{"Prefer", "return=representation"}});
        if (r.status != 201)
            qFatal("message not stored: %d", r.status);
        kit.services.reportPageBaseUrl = backend.url();
        kit.services.loginEmailDomain = QStringLiteral("school.test");
    }

    QString slot(const QString& lesson, int day, int period) const {
        return OwnerSession::idOf(o.insertOne(QStringLiteral("schedule_slots"), Json{{"lesson_id", s(lesson)},
                                                                                   {"schedule_version", 1},
                                                                                   {"day_index", day},
                                                                                   {"period_index", period}}));
    }
    QString absence(QDate date) const {
        return OwnerSession::idOf(o.insertOne(QStringLiteral("teacher_absences"),
                                              Json{{"teacher_id", s(smith)},
                                                   {"absence_date", s(date.toString(Qt::ISODate))},
                                                   {"absence_type", "full"},
                                                   {"reason", s(kTwoLines)},
                                                   {"status", "confirmed"}}));
    }
    Teacher teacher(const QString& id) {
        if (kit.teachers.teachers().isEmpty())
            runTask(kit.teachers.fetchTeachers(o.schoolId()));
        for (const Teacher& t : kit.teachers.teachers())
            if (t.id == id)
                return t;
        qFatal("no teacher");
    }
    // Every stored row of the school, as text.
    QString storedRows() const {
        QString all;
        for (const char* table : {"schools", "teachers", "subjects", "classes", "classrooms", "lessons", "schedule_slots",
                                  "teacher_absences", "substitute_assignments", "lesson_swaps", "teacher_notifications"}) {
            const QString query = QLatin1String(table) == QLatin1String("schools")
                                      ? QStringLiteral("id=eq.") + o.schoolId()
                                      : QStringLiteral("school_id=eq.") + o.schoolId();
            all += QString::fromUtf8(json::dump(o.select(QLatin1String(table), query)));
        }
        return all;
    }

    OwnerSession o;
    TestServices kit;
    QString english, math, smith, brown, classA, classB, room, lessonA, lessonB, slotA, slotB;
    QDate sunday;
};

// Answers the next ConfirmDialog after reading its texts into `faults`.
void readNextQuestion(QStringList* faults, bool* seen) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, faults, seen] {
        if (auto* dialog = openDialog<ConfirmDialog>()) {
            *faults << faultsOf(dialog);
            *seen = true;
            screenshot(dialog, QStringLiteral("admin-delete-question"));
            timer->stop();
            timer->deleteLater();
            dialog->reject();
        }
    });
    timer->start();
}

}  // namespace

class TestScreensTextDirection : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() {
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }

    // The checker itself: a bare or half-isolated value is found, an isolated one (alone or in a list) is not.
    void checkerFindsUnisolatedValues() {
        const QString j = QStringLiteral("J. Smith.");
        QCOMPARE(unisolated(QStringLiteral("سيتم حذف ") + j, {j}), QStringList{j});
        QCOMPARE(unisolated(QStringLiteral("سيتم حذف ") + textdir::isolated(j), {j}), QStringList{});
        QCOMPARE(unisolated(textdir::isolatedList({j, QStringLiteral("10-A")}), {j, QStringLiteral("10-A")}), QStringList{});
        QCOMPARE(unisolated(QChar(0x2068) + QStringLiteral("x") + QChar(0x2069) + j, {j}), QStringList{j});
        QCOMPARE(unisolated(QStringLiteral("التاريخ: 2026-12-15 07:29"), {}), QStringList{"2026-12-15 07:29"});
        QCOMPARE(unisolated(QStringLiteral("التاريخ: ") + textdir::isolated(QStringLiteral("2026-12-15")), {}), QStringList{});
        QCOMPARE(unisolated(QStringLiteral("التاريخ: ") + textdir::ltr(QStringLiteral("15-12-2026")), {}),
                 QStringList{"15-12-2026"});
        QCOMPARE(textdir::isolated(textdir::isolated(j)), textdir::isolated(j));
        // Two names joined by neutrals: left to right unless the line says otherwise.
        const QString joined = textdir::isolated(QStringLiteral("Math 2")) + QStringLiteral(" - ") + textdir::isolated(j);
        QVERIFY(directionless(joined));
        QVERIFY(!directionless(textdir::rightToLeftLine(joined)));
        QVERIFY(!directionless(QStringLiteral("المادة: ") + joined));
        // A whole line in one isolate that starts with a name: laid out left to right.
        const QString lockLine = j + QStringLiteral(" — الأحد، الحصة 1 — English Lang.");
        QVERIFY(isolatesAMixedLine(QStringLiteral("• ") + textdir::isolated(lockLine)));
        QVERIFY(!isolatesAMixedLine(QStringLiteral("• ") + textdir::isolated(j) + QStringLiteral(" — الأحد، الحصة 1 — ") +
                                    textdir::isolated(QStringLiteral("English Lang."))));
        QVERIFY(!isolatesAMixedLine(textdir::isolated(QStringLiteral("تعذّر الحفظ: Connection refused"))));
        QCOMPARE(textdir::rightToLeftLine(QStringLiteral("المادة: ") + joined), QStringLiteral("المادة: ") + joined);
        // A painted line: the name turned round by its Arabic neighbours, as it reads left to right.
        QVERIFY(readsReversed(QStringLiteral("ولن. J. Smithسيتم حذف"), j));
        QVERIFY(!readsReversed(QStringLiteral("ولن J. Smith.سيتم حذف"), j));
        QVERIFY(!readsReversed(QStringLiteral("J. Smi…"), j));
        QVERIFY(readsReversed(QStringLiteral("A-10نسبة"), QStringLiteral("10-A")));
        QVERIFY(readsReversed(QStringLiteral("nyelv .1"), QStringLiteral("1. nyelv")));
        QVERIFY(!readsReversed(QStringLiteral("1. nyelv"), QStringLiteral("1. nyelv")));
        QCOMPARE(textdir::plain(textdir::line(QStringLiteral("سيتم حذف %1 و%2"), {j, QStringLiteral("%1")})),
                 QStringLiteral("سيتم حذف J. Smith. و%1"));
    }

    // The closing dialogs of a generation over a school of Latin names: the kept periods the timetable
    // lost, one line each, and the report of the lessons left in the store.
    void generationDialogs() {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1280, 800);
        window.show();
        QStringList faults;
        GenerationSuccessNotes notes;
        notes.refusedLocks = {RefusedLock{QStringLiteral("J. Smith."), QStringLiteral("الأحد"), 1,
                                          QStringLiteral("English Lang."), 1, {QStringLiteral("10-A")}},
                              RefusedLock{QStringLiteral("A. Brown."), QStringLiteral("الاثنين"), 3,
                                          QStringLiteral("Math.2nd.Jr."), 3,
                                          {QStringLiteral("10-A"), QStringLiteral("1. nyelv")}, 3}};
        notes.coversLost = 1;
        GenerationSuccessDialog success(&window, 3, true, notes);
        success.show();
        QList<UnplacedLessonReport> reports(1);
        reports[0].subjectName = QStringLiteral("English Lang.");
        reports[0].teacherName = QStringLiteral("J. Smith.");
        reports[0].classNames = QStringLiteral("10-A");
        reports[0].weeklyLessons = 3;
        reports[0].placedCount = 1;
        GenerationUnplacedReportDialog report(&window, reports, 2, 1);
        report.show();
        for (QWidget* dialog : {static_cast<QWidget*>(&success), static_cast<QWidget*>(&report)}) {
            QTest::qWait(200);
            faults << faultsOf(dialog) << misplacedLabels(dialog) << paintedFaults(dialog, nameOf(dialog));
            screenshot(dialog, dialog->objectName());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each screen of the sidebar, and each tab of the screens with tabs, once loaded.
    void everyScreen() {
        LatinSchool school(m_backend);
        ScreenRegistry registry;
        registerAppScreens(registry);
        QStringList faults;
        for (int id = int(ScreenId::SchoolData); id <= int(ScreenId::AscImport); ++id) {
            if (!registry.has(ScreenId(id)))
                continue;
            QWidget window;
            window.setLayoutDirection(Qt::RightToLeft);
            window.resize(1600, 1000);
            auto* layout = new QVBoxLayout(&window);
            QWidget* screen = registry.create(ScreenId(id), school.o.schoolId(), school.kit.services);
            layout->addWidget(screen);
            window.show();
            settle(&window);
            faults << faultsOf(&window);
            faults << misplacedLabels(&window);
            faults << multiLineFaults(&window);
            faults << paintedFaults(&window, QStringLiteral("screen %1").arg(id));
            faults << cardOverlaps(&window, QStringLiteral("screen %1").arg(id));
            screenshot(&window, QStringLiteral("screen%1").arg(id));
            for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
                for (int t = 0; t < tabs->count(); ++t) {
                    tabs->setCurrentIndex(t);
                    settle(&window, 3000);
                    faults << faultsOf(&window);
                    faults << misplacedLabels(&window);
                    faults << multiLineFaults(&window);
                    faults << paintedFaults(&window, QStringLiteral("screen %1 tab %2").arg(id).arg(t));
                    faults << cardOverlaps(&window, QStringLiteral("screen %1 tab %2").arg(id).arg(t));
                    screenshot(&window, QStringLiteral("screen%1-tab%2").arg(id).arg(t));
                }
            if (MessageBar* bar = MessageBar::of(&window))
                faults << unisolated(bar->current().text, kValues);
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The dialogs that show records: the lesson, teacher, quick-assign, absence, cover and picker dialogs, the
    // owner's messages, the administrator's card, its delete question and a refusal in the red bar.
    void dialogs() {
        LatinSchool school(m_backend);
        AppServices& services = school.kit.services;
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1600, 1000);
        window.show();
        school.fetchLists();
        QStringList faults;
        int shot = 0;
        const auto check = [&](QWidget* dialog) {
            settle(dialog, 1500);
            faults << faultsOf(dialog);
            faults << misplacedLabels(dialog);
            faults << multiLineFaults(dialog);
            faults << paintedFaults(dialog, nameOf(dialog));
            screenshot(dialog, QStringLiteral("dialog%1").arg(++shot));
        };

        {
            Lesson lesson;
            lesson.id = school.lessonB;
            runTask(services.lessons->fetchLessons(school.o.schoolId()));
            for (const Lesson& l : services.lessons->lessons())
                if (l.id == school.lessonB)
                    lesson = l;
            AddLessonDialog edit(&window, school.o.schoolId(), lesson, planInputs(services));
            edit.show();
            check(&edit);
            AddLessonDialog add(&window, school.o.schoolId(), std::nullopt, planInputs(services));
            add.show();
            check(&add);
        }
        {
            AddTeacherDialog dialog(&window, school.o.schoolId(), school.teacher(school.smith), teacherInputs(services));
            dialog.show();
            check(&dialog);
        }
        {
            QuickAssignDialog dialog(&window,
                                     QuickAssignDialog::Cell{school.o.schoolId(), school.english, school.classA,
                                                             QStringLiteral("English Lang."), QStringLiteral("10-A"),
                                                             std::nullopt},
                                     planInputs(services));
            dialog.show();
            check(&dialog);
        }
        {
            TeacherPickerDialog picker(&window, TeacherPickerEntry::of(services.teachers->teachers()));
            picker.show();
            check(&picker);
        }
        {
            AddAbsenceDialog dialog(&window, services.teachers->teachers(), {}, QColor(Qt::red));
            dialog.chooseTeacher(school.smith);
            dialog.show();
            check(&dialog);
        }
        {
            // The cover dialog's list of the absent teacher's periods on Sunday.
            SubstitutesScreen screen(school.o.schoolId(), substitutionInputs(services), {});
            screen.resize(1280, 800);
            screen.show();
            screen._showAddSubstituteDialog();
            DatePickerDialog* picker = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
            picker->calendar()->setSelectedDate(school.sunday);
            picker->accept();
            AddSubstituteDialog* dialog = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog<AddSubstituteDialog>()) != nullptr, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->slotButtons().isEmpty(), 10000);
            dialog->slotButtons().at(0)->click();
            check(dialog);
            dialog->reject();
            QTest::qWait(100);
        }
        {
            // "رسائلي".
            SchoolDataScreen screen(school.o.schoolId(), schoolDataInputs(services));
            screen.resize(1280, 800);
            screen.show();
            settle(&screen, 2000);
            screen._showMyMessages();
            QTRY_VERIFY_WITH_TIMEOUT(!openDialogs().isEmpty(), 10000);
            for (QDialog* d : openDialogs()) {
                QTRY_VERIFY_WITH_TIMEOUT(!d->findChildren<QLabel*>(QStringLiteral("messageTitle")).isEmpty(), 10000);
                for (QWidget* head : d->findChildren<QWidget*>())
                    if (head->objectName() == QLatin1String("messageBody"))
                        head->show();
                check(d);
                d->reject();
            }
        }
        {
            // The multi-line boxes: a copy's description, the operator's reply, the announcement's preview and
            // a message to the operator.
            SnapshotSaveDialog snapshot(&window);
            snapshot.show();
            check(&snapshot);
            ContactReplyDialog reply(&window, Json{{"user_email", "j.smith@school.test"}, {"subject", "Lab 2."},
                                                   {"message", s(kTwoLines)}, {"reply", "Fixed in v2. Thanks!"}});
            reply.show();
            check(&reply);
            ScheduleAnnouncementDialog announcement(QStringLiteral("جدول جديد"), QStringLiteral("Term 1 (final).\nشكراً لكم"), &window);
            announcement.show();
            check(&announcement);
            SchoolDataScreen screen(school.o.schoolId(), schoolDataInputs(services));
            screen.resize(1280, 800);
            screen.show();
            screen._showContactDialog();
            QDialog* contact = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((contact = screen.findChild<QDialog*>(QStringLiteral("contactDialog"))) != nullptr, 10000);
            check(contact);
            contact->reject();
            QTest::qWait(100);
        }
        {
            // The operator's inbox: the school's message and its reply, unfolded.
            TestOwner op = m_backend.createUser();
            op.accessToken = m_backend.makeOperator(op);
            const QString id = QString::fromStdString(
                m_backend.request("GET", "/rest/v1/contact_messages?user_email=eq." +
                                      QString::fromLatin1(QUrl::toPercentEncoding(school.o.owner.email)),
                                  nullptr, op.accessToken)
                    .body.at(0)
                    .at("id")
                    .get<std::string>());
            QCOMPARE(m_backend.request("PATCH", "/rest/v1/contact_messages?id=eq." + id,
                                       Json{{"reply", "Lab 2. is open again."}, {"replied_at", "2026-03-05T09:07:00+00:00"}},
                                       op.accessToken)
                         .status,
                     204);
            SessionClient session(m_backend.url(), m_backend, op);
            QTRY_VERIFY_WITH_TIMEOUT(session.client->auth().initialized(), 10000);
            QWidget host;
            host.setLayoutDirection(Qt::RightToLeft);
            host.resize(1280, 800);
            auto* layout = new QVBoxLayout(&host);
            const Repositories repos(*session.client);
            auto* inbox = new AdminContactMessagesScreen(repos.contact, session.client->auth(),
                                                         QStringLiteral("support@school.test"));
            layout->addWidget(inbox);
            host.show();
            QTRY_VERIFY_WITH_TIMEOUT(!inbox->isLoading() && !inbox->messages().isEmpty(), 10000);
            inbox->setExpanded(id, true);
            QTest::qWait(200);
            faults << faultsOf(&host);
            faults << misplacedLabels(&host);
            faults << multiLineFaults(&host);
            faults << paintedFaults(&host, QStringLiteral("inbox"));
            screenshot(&host, QStringLiteral("inbox"));
        }
        {
            // An administrator named in Latin: its card, its delete question, and the function's English refusal.
            SchoolAppAdminRepository repository(school.o.client());
            const QString login = QStringLiteral("smith%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
            runTask(repository.create(school.o.schoolId(), QStringLiteral("J. Smith."), login, QStringLiteral("secret12"),
                                      QStringLiteral("manager")));
            QWidget host;
            host.setLayoutDirection(Qt::RightToLeft);
            host.resize(1280, 800);
            auto* section = new SchoolAppAdminsSection(school.o.schoolId(), &repository, QStringLiteral("school.test"), &host);
            host.show();
            runTask(section->load());
            faults << faultsOf(&host);
            faults << misplacedLabels(&host);
            screenshot(&host, QStringLiteral("admins"));
            bool asked = false;
            readNextQuestion(&faults, &asked);
            runTask(section->confirmDelete(section->rows().at(0)));
            QVERIFY(asked);
            section->setFormOpener([&](QWidget*, const SchoolAppAdminRow*) -> QCoro::Task<SchoolAppAdminsSection::FormAnswer> {
                co_return SchoolAppAdminsSection::FormAnswer{true, QStringLiteral("A. Brown."), login,
                                                             QStringLiteral("secret12"), QStringLiteral("assistant")};
            });
            runTask(section->openForm(std::nullopt));
            const Message& shown = MessageBar::of(&host)->current();
            QCOMPARE(shown.tone, MessageTone::Failure);
            screenshot(&host, QStringLiteral("admins-refused"));
            // The refusal is the function's own words: isolated as a whole.
            const QString text = shown.text;
            QVERIFY2(!text.isEmpty() && insideIsolate(text, 0 + (text.at(0) == QChar(0x2068) ? 1 : 0), text.size() - 1),
                     qPrintable(textdir::plain(text)));
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // The marks are for the screen: none went into the rows the dialogs and the school wrote.
        QVERIFY2(!textdir::hasMarks(school.storedRows()), "a direction mark in a stored row");
    }

    // Saving through the dialogs and exporting: the ids and names written come from the records, not from
    // what the widgets show.
    void savedAndExportedWithoutMarks() {
        LatinSchool school(m_backend);
        AppServices& services = school.kit.services;
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1280, 800);
        window.show();
        school.fetchLists();
        runTask(services.lessons->fetchLessons(school.o.schoolId()));

        {
            auto* dialog = AddTeacherDialog::openDetached(&window, school.o.schoolId(), school.teacher(school.brown), teacherInputs(services));
            QPointer<AddTeacherDialog> alive(dialog);
            QTest::qWait(300);
            QPushButton* save = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("حفظ")))
                    save = b;
            QVERIFY(save);
            save->click();
            QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
        }
        {
            Lesson lesson;
            for (const Lesson& l : services.lessons->lessons())
                if (l.id == school.lessonA)
                    lesson = l;
            auto* dialog = AddLessonDialog::openDetached(&window, school.o.schoolId(), lesson, planInputs(services));
            QPointer<AddLessonDialog> alive(dialog);
            QTest::qWait(500);
            QPushButton* save = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("حفظ")))
                    save = b;
            QVERIFY(save);
            save->click();
            QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
        }
        const QString stored = school.storedRows();
        QVERIFY2(!textdir::hasMarks(stored), "a direction mark in a stored row");
        QVERIFY(stored.contains(QStringLiteral("\"J. Smith.\"")));

        // The teachers' workbook.
        QTemporaryDir dir;
        ScriptedFileDialogs& files = school.kit.fileDialogs;
        files.savePath = dir.filePath(QStringLiteral("teachers.xlsx"));
        TeachersScreen screen(school.o.schoolId(), teacherInputs(services));
        screen.show();
        settle(&screen, 4000);
        runTask(screen._exportTeachersExcel());
        QFile book(files.savePath);
        QVERIFY(book.open(QIODevice::ReadOnly));
        const XlsxContent content = readXlsx(book.readAll());
        QString cells;
        for (const XlsxSheet& sheet : content.sheets)
            for (const XlsxCell& cell : sheet.cells)
                cells += cell.value + QLatin1Char('|');
        QVERIFY2(cells.contains(QStringLiteral("J. Smith.")), qPrintable(cells));
        QVERIFY2(!textdir::hasMarks(cells), "a direction mark in the workbook");
    }

private:
    static QList<QDialog*> openDialogs() {
        QList<QDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                out << d;
        return out;
    }
};

TAVRO_TEST_MAIN(TestScreensTextDirection)
#include "test_screens_text_direction.moc"
