/*
 * Builds and shows a read-only table of teachers' period loads. rowsFor turns statistics entries
 * into Row values, and TeacherStatsModel serves them as three fixed columns plus one column per
 * period. TeacherStatsDelegate paints each cell and TeacherStatsTable sizes the columns. The model
 * gives the raw number through ValueRole and the total's load tone through ToneRole, so the
 * delegate does not parse display text. Column widths are recomputed on construction and on every
 * resize: either fixed widths with the spare space going to the teacher column, or proportional
 * shares of the viewport.
 */
#include "ui/statistics/statistics_teachers_table.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

// Maps a load tone to the text colour of the total column. The fallback return covers an int cast
// back from ToneRole that matches none of the three enumerators.
QColor toneColor(statistics_rules::LoadTone tone)
{
    switch (tone) {
    case statistics_rules::LoadTone::Equal:
        return theme::green800();
    case statistics_rules::LoadTone::Below:
        return theme::blue800();
    case statistics_rules::LoadTone::Above:
        return theme::orange800();
    }
    return Qt::black;
}

}  // namespace

// A negative periodsCount is clamped to zero, so columnCount never drops below the three fixed
// columns.
TeacherStatsModel::TeacherStatsModel(QList<Row> rows, int periodsCount, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)), m_periods(std::max(0, periodsCount))
{
}

// Each entry's first member is passed to subjectNamesForTeacher and its second holds the JSON
// figures. A missing actual reads as 0 and a missing target as 24. The distribution is keyed by
// the zero-based period index as text: with periodsCount 3 the keys "0", "1" and "2" are read, any
// absent key gives 0, and keys at or above periodsCount are ignored. A teacher with no subject
// names shows a dash.
QList<TeacherStatsModel::Row> TeacherStatsModel::rowsFor(const QList<statistics_rules::Entry>& entries,
                                                         const QList<Teacher>& teachers,
                                                         const QList<SubjectModel>& subjects, int periodsCount)
{
    using namespace statistics_rules;
    QList<Row> rows;
    for (const Entry& e : entries) {
        Row r;
        const QStringList names = subjectNamesForTeacher(e.first, teachers, subjects);
        r.subjects = names.isEmpty() ? QStringLiteral("—") : textdir::isolatedList(names);
        r.name = nameMember(e.second);
        r.actual = intMember(e.second, "actual_periods", 0);
        r.target = intMember(e.second, "target_periods", 24);
        const Json& dist = json::member(e.second, "periods_distribution");
        for (int i = 0; i < periodsCount; ++i)
            r.perPeriod.append(intMember(dist, std::to_string(i).c_str(), 0));
        rows.append(std::move(r));
    }
    return rows;
}

int TeacherStatsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TeacherStatsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFixedColumns + m_periods;
}

QVariant TeacherStatsModel::data(const QModelIndex& index, int role) const
{
    // A row past the end of the list gives an empty QVariant rather than reading out of range.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows.at(index.row());
    const int c = index.column();
    if (role == Qt::DisplayRole) {
        if (c == 0)
            return r.subjects;
        if (c == 1)
            return textdir::isolated(r.name);
        if (c == 2)
            return QString::number(r.actual);
        // Columns from kFixedColumns on are periods, so column 3 is period index 0. A row whose
        // perPeriod list is shorter than the column count shows 0 there.
        const int p = c - kFixedColumns;
        return QString::number(p < r.perPeriod.size() ? r.perPeriod.at(p) : 0);
    }
    // ValueRole gives the total and period columns as integers, which lets the delegate test for a
    // used period without parsing text.
    if (role == ValueRole && c >= 2)
        return c == 2 ? r.actual : (c - kFixedColumns < r.perPeriod.size() ? r.perPeriod.at(c - kFixedColumns) : 0);
    // The tone is passed as an int so it fits in a QVariant; the delegate casts it back to
    // LoadTone.
    if (role == ToneRole && c == 2)
        return static_cast<int>(statistics_rules::loadTone(r.actual, r.target));
    // Only the subjects and teacher columns get tooltips, because those are the columns the
    // delegate elides. The tooltip carries the full display text.
    if (role == Qt::ToolTipRole && c < 2)
        return textdir::plainToolTip(data(index, Qt::DisplayRole).toString());
    return {};
}

QVariant TeacherStatsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("المواد");
    if (section == 1)
        return QStringLiteral("المعلم");
    if (section == 2)
        return QStringLiteral("المجموع");
    // Period headers are one-based: section 3 is labelled 1.
    return QString::number(section - kFixedColumns + 1);
}

void TeacherStatsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save and restore bracket the font, pen and brush changes, so they do not carry over to the
    // next cell painted with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Rows alternate two light backgrounds, the first shaded.
    painter->fillRect(option.rect, index.row() % 2 == 0 ? QColor(0xF1, 0xF4, 0xF9) : QColor(0xFF, 0xFF, 0xFF));
    const QString text = index.data(Qt::DisplayRole).toString();
    const int c = index.column();
    QFont font = option.font;
    // The total is drawn bold, at 1.35 times the option font's point size, in its tone colour.
    if (c == 2) {
        font.setPointSizeF(font.pointSizeF() * 1.35);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(toneColor(static_cast<statistics_rules::LoadTone>(index.data(TeacherStatsModel::ToneRole).toInt())));
        painter->drawText(option.rect, Qt::AlignCenter, text);
    } else if (c >= TeacherStatsModel::kFixedColumns) {
        // A period counts as used when its value is positive. Used boxes get the primary outline
        // and bold text; unused ones are grey.
        const bool used = index.data(TeacherStatsModel::ValueRole).toLongLong() > 0;
        // A 34 by 28 box centred on the cell: the subtracted offset is half its width and half its
        // height.
        const QRect box = QRect(0, 0, 34, 28).translated(option.rect.center() - QPoint(17, 14));
        painter->setPen(used ? theme::primary() : QColor(0xD5, 0xDA, 0xE3));
        painter->setBrush(used ? QColor(0xDC, 0xE7, 0xFA) : QColor(0xFA, 0xFB, 0xFC));
        painter->drawRoundedRect(box, 6, 6);
        font.setBold(used);
        painter->setFont(font);
        painter->setPen(used ? QColor(0x1A, 0x23, 0x3A) : QColor(0x9A, 0xA1, 0xAD));
        painter->drawText(box, Qt::AlignCenter, text);
    } else {
        if (c == 1)
            font.setBold(true);
        painter->setFont(font);
        painter->setPen(c == 0 ? QColor(0x55, 0x5E, 0x6E) : QColor(0x1A, 0x1C, 0x22));
        // An 8-pixel inset on each side keeps text off the cell edges. Text too wide for the
        // remaining width is elided at its end.
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        // The model's texts are isolated: "J. Smith." keeps its trailing dot at its end.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }
    painter->restore();
}

// The table takes ownership of the model by reparenting it. Fixed section sizes leave the widths
// to layoutColumns alone. The view is read-only, with no selection, focus or editing. In card mode
// the vertical scrollbar is off, so the holder must size the table to fullHeight.
TeacherStatsTable::TeacherStatsTable(TeacherStatsModel* model, bool fillWidth, QWidget* parent)
    : QTableView(parent), m_fill(fillWidth)
{
    model->setParent(this);
    setModel(model);
    setItemDelegate(new TeacherStatsDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (!m_fill)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layoutColumns();
}

int TeacherStatsTable::naturalWidth(int periodsCount)
{
    // With 7 periods this gives 404 + 378 = 782 pixels; 404 is 130 + 188 + 86, the fixed columns
    // of the card.
    return 404 + 54 * std::max(0, periodsCount);
}

int TeacherStatsTable::fullHeight() const
{
    const int rows = model()->rowCount();
    // A visible horizontal scrollbar adds its own height, so the last row is not hidden behind it.
    const int scrollbar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->sizeHint().height() : 0;
    // The sum is header + 44 per row + both frame edges + scrollbar + 2 spare pixels. For example,
    // 5 rows with no scrollbar give header height + 220 + 2 * frame + 2.
    return horizontalHeader()->sizeHint().height() + rows * kRowHeight + 2 * frameWidth() + scrollbar + 2;
}

void TeacherStatsTable::resizeEvent(QResizeEvent* event)
{
    // The base handling runs first, so the viewport has its new width before the columns are
    // recomputed.
    QTableView::resizeEvent(event);
    layoutColumns();
}

void TeacherStatsTable::layoutColumns()
{
    // The period count is read back from the model's column count.
    const int periods = model()->columnCount() - TeacherStatsModel::kFixedColumns;
    const int natural = naturalWidth(periods);
    const int available = viewport()->width();
    if (!m_fill) {
        // At least the card's width: the spare width goes to the teacher column.
        const int spare = std::max(0, available - natural);
        setColumnWidth(0, 130);
        setColumnWidth(1, 188 + spare);
        setColumnWidth(2, 86);
        for (int p = 0; p < periods; ++p)
            setColumnWidth(TeacherStatsModel::kFixedColumns + p, 54);
        return;
    }
    // Before the viewport has a width, the natural width clamped to 720..9999 is used. Otherwise
    // the wider of viewport and natural width is used, so the width being shared is never below
    // the natural width.
    const int width = available > 0 ? std::max(available, natural) : std::clamp(natural, 720, 9999);
    const double shares = 1.15 + 2.0 + 0.62 * periods;
    // The 86-pixel total column is taken out first and the rest is split into shares. For example,
    // width 1000 with 7 periods gives 1.15 + 2 + 4.34 = 7.49 shares and a unit of 914 / 7.49 ≈
    // 122.0. The columns come out as 140, 244, 86 and 75 per period, 995 pixels in all; flooring
    // leaves a few pixels unused.
    const double unit = (width - 86) / shares;
    setColumnWidth(0, static_cast<int>(std::floor(unit * 1.15)));
    setColumnWidth(1, static_cast<int>(std::floor(unit * 2.0)));
    setColumnWidth(2, 86);
    for (int p = 0; p < periods; ++p)
        setColumnWidth(TeacherStatsModel::kFixedColumns + p, static_cast<int>(std::floor(unit * 0.62)));
}
