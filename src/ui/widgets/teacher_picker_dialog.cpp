#include "ui/widgets/teacher_picker_dialog.h"

#include "ui/widgets/text_direction.h"
#include "ui/widgets/dialog_keys.h"

#include "platform/dialog_closing.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kNoTeacherRole = Qt::UserRole + 2;
constexpr int kOrderRole = Qt::UserRole + 3;  // the place in the given order

// Rows as wide as the list, whatever the name's length: a long name then ends in "…" instead of widening
// every row past the list and calling for a horizontal scroll bar.
class ListWidthRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(1);
        return size;
    }
};

}  // namespace

QList<TeacherPickerEntry> TeacherPickerEntry::of(const QList<Teacher>& teachers) {
    QList<TeacherPickerEntry> entries;
    entries.reserve(teachers.size());
    for (const Teacher& t : teachers) {
        QColor c(t.color);
        if (c.isValid())
            c.setAlpha(255);
        entries.append({t.id, t.name, c.isValid() ? c : QColor(0xCC, 0xCC, 0xCC)});
    }
    return entries;
}

TeacherPickerDialog::TeacherPickerDialog(QWidget* parent, QList<TeacherPickerEntry> teachers,
                                         TeacherPickerOptions options)
    : QDialog(parent), m_teachers(std::move(teachers)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("teacherPicker"));
    textdir::setWindowTitle(this, m_options.title);
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    resize(380, 480);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(m_options.title, this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    title->setFont(f);
    column->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("teacherSearch"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالاسم"));
    m_search->addAction(theme::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("teacherList"));
    m_list->setFixedHeight(320);
    m_list->setIconSize(QSize(18, 18));
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new ListWidthRows(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    if (!m_options.noTeacherText.isEmpty()) {
        auto* none = new QListWidgetItem(theme::icon(QStringLiteral("do_not_disturb_on"), theme::grey500()),
                                         m_options.noTeacherText, m_list);
        none->setData(kNoTeacherRole, true);
    }
    for (int i = 0; i < m_teachers.size(); ++i) {
        const TeacherPickerEntry& t = m_teachers.at(i);
        auto* item = new QListWidgetItem(textdir::isolated(t.name), m_list);
        item->setData(kIdRole, t.id);
        item->setData(kOrderRole, i);
        if (m_options.showColors && t.color.isValid())
            item->setIcon(theme::colorSquare(t.color, 18));
    }
    column->addWidget(m_list);

    m_empty = new QLabel(m_options.emptyText, this);
    m_empty->setObjectName(QStringLiteral("teacherPickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    // Its line is kept while it is hidden: the heading, the search and the list stay where they are as a
    // search finds nothing and then something again.
    QSizePolicy keep = m_empty->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_empty->setSizePolicy(keep);
    column->addWidget(m_empty);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("teacherPickerCancel"));
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, &TeacherPickerDialog::applyFilter);
    connect(m_list, &QListWidget::itemClicked, this, &TeacherPickerDialog::choose);
    connect(m_list, &QListWidget::itemActivated, this, &TeacherPickerDialog::choose);
    // On the list, Space picks the marked row as Enter does (the search field keeps Space for names).
    pressCurrentOnKeys(m_list, [this](const QModelIndex& index) {
        if (QListWidgetItem* item = m_list->item(index.row()); index.isValid() && item && !item->isHidden())
            choose(item);
    });
    m_search->installEventFilter(this);
    applyFilter(QString());
    m_search->setFocus();
}

bool TeacherPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    // The search field leads the list as a completer does: Up and Down move the list's current row,
    // Enter picks it, and so does Space before anything is typed (no name starts with a blank, and a
    // blank typed there would only hide every teacher); after the first letter Space is part of the name.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
            if (!m_search->text().isEmpty())
                break;
            if (QListWidgetItem* item = m_list->currentItem(); item && !item->isHidden())
                choose(item);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
            stepCurrent(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QListWidgetItem* item = m_list->currentItem(); item && !item->isHidden())
                choose(item);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TeacherPickerDialog::stepCurrent(int step) {
    QListWidgetItem* current = m_list->currentItem();
    int row = current && !current->isHidden() ? m_list->row(current) : (step > 0 ? -1 : m_list->count());
    for (row += step; row >= 0 && row < m_list->count(); row += step) {
        if (!m_list->item(row)->isHidden()) {
            m_list->setCurrentRow(row);
            return;
        }
    }
}

std::optional<int> TeacherPickerDialog::matchRank(const QString& name, const QString& search) {
    // A blank stored or typed at either end is no part of the name: "سعد " typed or stored is the
    // teacher "سعد", not one more name that starts with it.
    const QString lowerName = name.trimmed().toLower();
    const QString query = search.toLower();
    if (lowerName == query.trimmed())
        return 0;
    if (lowerName.startsWith(query))
        return 1;
    if (lowerName.contains(query))
        return 2;
    return std::nullopt;
}

void TeacherPickerDialog::applyFilter(const QString& text) {
    // The teachers' rows in their order for this search: a whole name typed ("سعد") is not left behind a
    // longer name that starts with it ("سعدون"), where Enter would pick the wrong teacher.
    constexpr int kNoMatch = 3;
    struct Row {
        QListWidgetItem* item;
        int rank;
        int order;
    };
    QList<Row> rows;
    // Taking the rows out below clears the list's current row: kept here, it is given back once the
    // search is emptied, so that Enter still picks the row the user sees marked.
    QListWidgetItem* wasCurrent = m_list->currentItem();
    int first = m_options.noTeacherText.isEmpty() ? 0 : 1;  // the rows before the teachers (the "no teacher" entry)
    for (int i = m_list->count() - 1; i >= first; --i) {
        QListWidgetItem* item = m_list->takeItem(i);
        const int order = item->data(kOrderRole).toInt();
        const std::optional<int> rank = matchRank(m_teachers.at(order).name, text);
        rows.append({item, rank.value_or(kNoMatch), order});
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.rank != b.rank ? a.rank < b.rank : a.order < b.order; });
    int shown = 0;
    for (const Row& row : rows) {
        m_list->insertItem(first++, row.item);
        // Only an item in the list keeps its hidden state.
        row.item->setHidden(row.rank == kNoMatch);
        shown += row.rank == kNoMatch ? 0 : 1;
    }
    m_empty->setText(m_teachers.isEmpty() ? m_options.emptyText : m_options.noMatchText);
    m_empty->setVisible(shown == 0);
    // While a search narrows the list, its first match is the row Enter picks.
    m_list->setCurrentItem(nullptr);
    if (text.isEmpty()) {
        if (wasCurrent && !wasCurrent->isHidden())
            m_list->setCurrentItem(wasCurrent);
        return;
    }
    if (!rows.isEmpty() && rows.first().rank != kNoMatch)
        m_list->setCurrentItem(rows.first().item);
}

void TeacherPickerDialog::choose(QListWidgetItem* item) {
    if (!item)
        return;
    if (item->data(kNoTeacherRole).toBool())
        m_result.reset();
    else
        m_result = item->data(kIdRole).toString();
    accept();
}

QStringList TeacherPickerDialog::visibleIds() const {
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (!item->isHidden() && !item->data(kNoTeacherRole).toBool())
            ids << item->data(kIdRole).toString();
    }
    return ids;
}

QCoro::Task<std::optional<QString>> TeacherPickerDialog::pick(QWidget* parent, QList<TeacherPickerEntry> teachers,
                                                              TeacherPickerOptions options) {
    QPointer<TeacherPickerDialog> dialog = new TeacherPickerDialog(parent, std::move(teachers), std::move(options));
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    const std::optional<QString> answer = dialog->m_result;
    dialog->deleteLater();
    co_return answer;
}
