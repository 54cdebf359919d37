/*
 * Builds the list beside a week grid. WeekListModel turns the state's teachers or classes into
 * WeekListRow values, WeekListDelegate paints each row from its WeekListRowRole value, and
 * WeekListView turns taps and keys into rowChosen or padlockTapped. The model keeps only its last
 * row count and reads everything else from WeekTimetableState on each call. That lets refresh
 * repaint in place while the count holds, and reset only when the count changes. The view keeps no
 * selection of its own: the marked row is the state's selected id, which reaches the delegate as
 * WeekListRow::selected.
 */
#include "ui/timetable/week_list.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/text_direction.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

// Every source of a row's text or count is wired to the same refresh: the editor's slot map
// (counts), the selection (highlight), a finished load, and the provider of the list this view
// shows. The view is read once here, so only one provider is ever watched.
WeekListModel::WeekListModel(WeekTimetableState* state, QObject* parent) : QAbstractListModel(parent), m_state(state) {
    auto reset = [this] { refresh(); };
    connect(&state->editor(), &TimetableEditor::slotMapChanged, this, reset);
    connect(state, &WeekTimetableState::selectionChanged, this, reset);
    connect(state, &WeekTimetableState::loadFinished, this, reset);
    if (state->view() == WeekView::Teachers)
        connect(&state->teachers(), &ChangeNotifier::changed, this, reset);
    else
        connect(&state->classes(), &ChangeNotifier::changed, this, reset);
    // The starting count is the baseline refresh compares with; left at 0, the first refresh of a
    // non-empty list would reset even when nothing changed.
    m_rows = rowCount();
}

void WeekListModel::refresh() {
    // The same rows repainted keep the list's current row (the keyboard's place); a reset loses it.
    const int rows = rowCount();
    // Example: 12 teachers before and after an edit give one dataChanged over rows 0 to 11 and no
    // reset. Going from 12 to 13 rows resets the model. With zero rows both times nothing is
    // emitted.
    if (rows == m_rows) {
        if (rows > 0)
            emit dataChanged(index(0), index(rows - 1));
        return;
    }
    // A reset drops the view's current row; the screen's syncListCurrent, run on the same signals,
    // puts it back from the selected id.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Linear search of the list the view shows, matching ids. The position found is also the model
// row, because rowCount and rowAt read the same list in the same order. It gives -1 when nothing
// is selected or when the id is no longer in the list.
int WeekListModel::selectedRow() const {
    const std::optional<QString>& selected = m_state->selectedId();
    if (!selected)
        return -1;
    if (m_state->view() == WeekView::Teachers) {
        const QList<Teacher>& teachers = m_state->teachers().teachers();
        for (qsizetype i = 0; i < teachers.size(); ++i)
            if (teachers.at(i).id == *selected)
                return int(i);
    } else {
        const QList<ClassModel>& classes = m_state->classes().classes();
        for (qsizetype i = 0; i < classes.size(); ++i)
            if (classes.at(i).id == *selected)
                return int(i);
    }
    return -1;
}

int WeekListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    if (parent.isValid())
        return 0;
    return m_state->view() == WeekView::Teachers ? int(m_state->teachers().teachers().size())
                                                 : int(m_state->classes().classes().size());
}

// Two passes over the subject list. The first looks for the teacher's single subjectsId, when it
// is set and not empty. The second takes the first subject, in the subject list's own order, whose
// id is in subjectIds. An empty subject id never matches. Example: subjectsId unset, subjectIds
// {b, a} and subjects [a, b] give a's name. No match gives an empty string, which the delegate
// draws as a one-line row.
QString WeekListModel::subjectLineOf(const Teacher& teacher, const QList<SubjectModel>& subjects) {
    if (teacher.subjectsId && !teacher.subjectsId->isEmpty())
        for (const SubjectModel& s : subjects)
            if (!s.id.isEmpty() && s.id == *teacher.subjectsId)
                return s.name;
    if (!teacher.subjectIds.isEmpty())
        for (const SubjectModel& s : subjects)
            if (!s.id.isEmpty() && teacher.subjectIds.contains(s.id))
                return s.name;
    return {};
}

// Built fresh from the providers on every call. The row must be below rowCount, since at() is
// called unchecked; data checks the row before calling.
WeekListRow WeekListModel::rowAt(int row) const {
    WeekListRow r;
    if (m_state->view() == WeekView::Teachers) {
        const Teacher& t = m_state->teachers().teachers().at(row);
        r.id = t.id;
        r.name = t.name;
        r.subjectLine = subjectLineOf(t, m_state->subjects().subjects());
        r.count = m_state->editor().placedCountForTeacher(t.id);
        // Strictly above the target turns the count red; a count equal to the target stays black.
        r.countOver = r.count > t.targetPeriods;
        r.locked = t.isTimetableLocked;
    } else {
        const ClassModel& c = m_state->classes().classes().at(row);
        r.id = c.id;
        r.name = c.name;
        // Classes have no target, lock or subject line; teacher = false switches the delegate to
        // the class layout.
        r.count = m_state->_assignedPeriodCountForClass(c.id);
        r.teacher = false;
    }
    // An optional compared with the id: with nothing selected no row is marked.
    r.selected = m_state->selectedId() == r.id;
    return r;
}

QVariant WeekListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == WeekListRowRole)
        return QVariant::fromValue(rowAt(index.row()));
    if (role == Qt::DisplayRole)
        return textdir::isolated(rowAt(index.row()).name);
    return {};
}

// QTextLayout lays the whole name out at the given width to record each line's start and length,
// and at most `most` of these spans are copied. When the layout made more lines than that, the
// last kept line takes the whole rest of the name, elided. Example: most 2 and three laid-out
// lines give span 0, then everything from span 1's start, cut to fit with "…".
QStringList WeekListDelegate::nameLines(const QString& name, const QFont& font, int width, int most) {
    QTextLayout layout(name, font);
    QTextOption option;
    // Breaks at word boundaries, or inside a word only when that word alone is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> spans;  // start and length of each line in the name
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    QStringList lines;
    // With most below 1 the loop never runs and the result is empty.
    for (qsizetype i = 0; i < spans.size() && i < most; ++i) {
        if (i == most - 1 && spans.size() > most) {
            // The rest of the name on the last line, shortened at its end.
            QString shortened = QFontMetrics(font).elidedText(name.mid(spans[i].first).trimmed(), Qt::ElideRight, width);
            // "Section Advanced…", not "Section Advanced …": the blank before the cut goes.
            if (shortened.endsWith(QChar(0x2026)))
                shortened = shortened.chopped(1).trimmed() + QChar(0x2026);
            lines << shortened;
            break;
        }
        // Trimmed, because a wrapped span keeps the blank at its break.
        lines << name.mid(spans[i].first, spans[i].second).trimmed();
    }
    return lines;
}

QSize WeekListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // One fixed height for every row, which the view's setUniformItemSizes relies on.
    return QSize(option.rect.width(), kRowHeight);
}

// The padlock takes the start side: the right edge in right-to-left, the left edge otherwise. The
// +1 is there because QRect::right() is the last pixel inside the rectangle. The view's tap and
// tooltip tests use the same rectangle the painter draws in.
QRect WeekListDelegate::padlockRect(const QRect& row, Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft ? QRect(row.right() - kPadlockWidth + 1, row.top(), kPadlockWidth, row.height())
                                        : QRect(row.left(), row.top(), kPadlockWidth, row.height());
}

// Reads the whole row from WeekListRowRole, then splits the rectangle from the start side into
// padlock (teachers only), name cell and count cell, mirrored in right-to-left. The painter's
// state is saved here and restored at the end.
void WeekListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const WeekListRow row = index.data(WeekListRowRole).value<WeekListRow>();
    const QRect r = option.rect;
    const bool rtl = option.direction == Qt::RightToLeft;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A selected row is pale yellow for a teacher and a stronger yellow for a class. An unselected
    // locked teacher gets an orange tint; other rows keep the view's background.
    if (row.selected)
        p->fillRect(r, row.teacher ? QColor(0xFF, 0xFD, 0xE7) : QColor(0xFF, 0xF5, 0x9D));
    else if (row.locked)
        p->fillRect(r, theme::orange50());

    // From the start side: the padlock (teachers), the name cell, the count cell.
    QRect rest = r;
    if (row.teacher) {
        const QRect lock = padlockRect(r, option.direction);
        theme::icon(row.locked ? QStringLiteral("lock") : QStringLiteral("lock_open"),
                    row.locked ? theme::orange700() : theme::grey400(), 20)
            .paint(p, QRect(lock.center().x() - 10, lock.center().y() - 10, 20, 20));
        // The padlock's width comes off the start side, so the name and count cells share what is
        // left.
        rest = rtl ? rest.adjusted(0, 0, -kPadlockWidth, 0) : rest.adjusted(kPadlockWidth, 0, 0, 0);
    }
    // The count cell sits at the end side: the left edge in right-to-left, the right edge
    // otherwise.
    const QRect count = rtl ? QRect(rest.left(), rest.top(), kCountWidth, rest.height())
                            : QRect(rest.right() - kCountWidth + 1, rest.top(), kCountWidth, rest.height());
    const QRect nameCell = rtl ? rest.adjusted(kCountWidth, 0, 0, 0) : rest.adjusted(0, 0, -kCountWidth, 0);
    if (row.teacher)
        p->fillRect(nameCell.adjusted(0, 1, 0, -1), row.selected ? QColor(0xFF, 0xFF, 0x00) : theme::grey100());
    // 8 px in from each side of the name cell, 4 px from top and bottom.
    const QRect text = nameCell.adjusted(8, 4, -8, -4);
    // AlignAbsolute keeps Left meaning left, so the right-to-left choice made here is not mirrored
    // a second time by the painter.
    const int align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    QFont bold = option.font;
    bold.setBold(true);
    p->setFont(bold);
    const QFontMetrics bm(bold);
    if (row.teacher) {
        p->setPen(row.locked ? theme::orange700() : theme::grey900());
        const int nameHeight = bm.height();
        const bool twoLines = !row.subjectLine.isEmpty();
        // With a subject line, the name sits in the band ending at the vertical centre, aligned to
        // its bottom, and the subject starts 2 px below the centre. Without one, the name is
        // centred in the whole text rectangle.
        const QRect nameRect(text.left(), twoLines ? text.center().y() - nameHeight : text.top(), text.width(),
                             twoLines ? nameHeight : text.height());
        p->drawText(nameRect, align | (twoLines ? Qt::AlignBottom : Qt::AlignVCenter),
                    bm.elidedText(textdir::isolated(row.name), Qt::ElideRight, text.width()));
        if (twoLines) {
            QFont small = option.font;
            // 80% of the interface font, never below 6 points. A pixel-sized font reports a point
            // size of -1, which also ends at the 6-point floor.
            small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
            p->setFont(small);
            p->setPen(theme::blue600());
            const QFontMetrics sm(small);
            p->drawText(QRect(text.left(), text.center().y() + 2, text.width(), sm.height()), align | Qt::AlignTop,
                        sm.elidedText(textdir::isolated(row.subjectLine), Qt::ElideRight, text.width()));
        }
    } else {
        p->setPen(theme::grey900());
        // Two lines where the row's height holds them (the interface font's lines are tall), the last
        // ending in "…" when the name needs more; each line stands whole, none cut by the row.
        const int room = r.height() - 1;  // above the row's bottom line
        // Example: a 60 px row has 59 px of room, so a line spacing of 22 allows 2 lines and one
        // of 35 allows 1; the result is never 0 and never more than 2.
        const int most = std::clamp(room / bm.lineSpacing(), 1, 2);
        const QStringList lines = nameLines(row.name, bold, text.width(), most);
        // The block of lines is centred in the room: two 22 px lines in 59 px start 7 px below the
        // row's top.
        int y = r.top() + (room - int(lines.size()) * bm.lineSpacing()) / 2;
        for (const QString& line : lines) {
            // TextDontClip lets a line draw whole even where its glyphs reach past the line's
            // rectangle.
            p->drawText(QRect(text.left(), y, text.width(), bm.lineSpacing()), align | Qt::AlignVCenter | Qt::TextDontClip,
                        textdir::isolated(line));
            y += bm.lineSpacing();
        }
    }
    p->setFont(bold);
    // Red above the teacher's target; classes never set countOver, so their counts stay black.
    p->setPen(row.countOver ? theme::red700() : QColor(Qt::black));
    p->drawText(count, Qt::AlignCenter, QString::number(row.count));
    p->setPen(QPen(theme::grey300(), 1));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    // The keyboard's current row, while the list has the focus.
    if (option.state & QStyle::State_HasFocus)
        theme::paintFocusRect(p, QRectF(r).adjusted(1, 1, -1, -1));
    // Undoes the font, pen and antialiasing changes so the next row starts clean.
    p->restore();
}

WeekListView::WeekListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    // No selection: the shown week is marked by the delegate from the state. The current index
    // still moves with the keyboard and carries the focus frame.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With the bar always shown, rows have the same width whether or not the list overflows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
}

// Enter or Space (isPressKey) chooses the current row again without moving it. Any other key goes
// to QListView first, and a change of current row it causes is reported as a choice. Keys that
// leave the row where it is emit nothing.
void WeekListView::keyPressEvent(QKeyEvent* event) {
    if (isPressKey(event)) {
        if (currentIndex().isValid())
            emit rowChosen(currentIndex().row());
        event->accept();
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit rowChosen(after.row());
}

// Only remembers the row under the press; the choice waits for a release on that same row. The
// event is accepted without calling QListView, so a press neither moves the current row nor
// selects.
void WeekListView::mousePressEvent(QMouseEvent* event) {
    m_pressed = indexAt(event->position().toPoint());
    event->accept();
}

void WeekListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex idx = indexAt(pos);
    // A release on another row, or after a model reset has invalidated the remembered index,
    // chooses nothing.
    if (event->button() == Qt::LeftButton && idx.isValid() && idx == QModelIndex(m_pressed)) {
        const WeekListRow row = idx.data(WeekListRowRole).value<WeekListRow>();
        // A tap inside the teacher's padlock asks for the lock toggle and does not choose the row.
        if (row.teacher && WeekListDelegate::padlockRect(visualRect(idx), layoutDirection()).contains(pos))
            emit padlockTapped(idx.row());
        else
            emit rowChosen(idx.row());
    }
    // Cleared on every release, so the next release needs a fresh press.
    m_pressed = QPersistentModelIndex();
    event->accept();
}

// Tooltips are handled here for the whole viewport: the padlock's hint depends on the row's lock
// state.
bool WeekListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Only the padlock has a hint: what a tap on it does.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex idx = indexAt(help->pos());
        const WeekListRow row = idx.data(WeekListRowRole).value<WeekListRow>();
        if (idx.isValid() && row.teacher && WeekListDelegate::padlockRect(visualRect(idx), layoutDirection()).contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                               row.locked ? QStringLiteral("فتح الجدول") : QStringLiteral("قفل الجدول (لا يتأثر بالتوليد)"),
                               viewport());
        else
            QToolTip::hideText();
        // The event is consumed in every case, so the base view's own tooltip handling never runs.
        return true;
    }
    return QListView::viewportEvent(event);
}

// The press is recorded again so the release that follows completes a tap.
void WeekListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second tap is a tap too (no double-tap meaning in the list).
    mousePressEvent(event);
}
