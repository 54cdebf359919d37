#include "ui/generation/generation_dialogs.h"

#include "ui/widgets/divider_line.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* closingButton(const QString& label, QDialog* dialog) {
    auto* button = new QPushButton(label, dialog);
    button->setDefault(true);
    button->setAutoDefault(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 22px; }")
                              .arg(theme::primary().name()));
    return button;
}

// A closing dialog opens to the keyboard: its window comes to the front and its button, the default, holds
// the focus, so that Enter (and Space) presses it at once.
void takeKeyboard(QDialog* dialog, QPushButton* button) {
    if (!button)
        return;
    button->setFocus(Qt::ActiveWindowFocusReason);
    dialog->activateWindow();
}

// Closed, it gives the keyboard back to the window beneath (the report, or the screen's window), as a
// desktop without a window manager would not.
void giveKeyboardBack(QDialog* dialog) {
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        QWidget* beneath = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        if (beneath && beneath->isVisible())
            beneath->activateWindow();
    });
}

// Names may be Latin: a leading right-to-left mark keeps the line a right-to-left paragraph.
QString rightToLeft(const QString& text) {
    return QChar(0x200F) + text;
}

// The rows of the report: the title in bold, the teacher's line and the class line (in the class names'
// face), each wrapped to the list's width, then a divider. The emoji of the two lines' heads are laid out
// once for the list; a row lays out only its names.
class ReportEntryDelegate : public QStyledItemDelegate {
public:
    enum Roles { TitleRole = Qt::UserRole + 1, TeacherRole, ClassesRole };
    static constexpr int kGap = 6;  // between the rows, the divider in its middle

    explicit ReportEntryDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {
        m_title = view->font();
        m_title.setBold(true);
        m_classes = view->font();
        m_classes.setFamilies({theme::classNameFamily(), view->font().family()});
        m_classes.setBold(true);
        m_teacherHead.setText(QStringLiteral("👨🏫 المعلم: "));
        m_classesHead.setText(QStringLiteral("🏫 الفصل: "));
        for (QTextLayout* head : {&m_teacherHead, &m_classesHead}) {
            head->setFont(head == &m_teacherHead ? view->font() : m_classes);
            QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);  // from x 0: its width is its text's
            option.setTextDirection(Qt::RightToLeft);
            head->setTextOption(option);
            head->beginLayout();
            QTextLine line = head->createLine();
            line.setLineWidth(100000);
            head->endLayout();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = std::max(80, m_view->viewport()->width());
        const auto key = std::pair(index.row(), width);
        if (const auto it = m_heights.constFind(key); it != m_heights.cend())
            return {width, *it};
        QTextLayout title, teacher, classes;
        const qreal height = layRow(index, width, title, teacher, classes);
        const int h = int(std::ceil(height)) + kGap;
        m_heights.insert(key, h);
        return {width, h};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = option.rect.width();
        QTextLayout title, teacher, classes;
        const qreal height = layRow(index, width, title, teacher, classes);
        p->save();
        p->setPen(option.palette.color(QPalette::WindowText));
        const QPointF at = option.rect.topLeft();
        title.draw(p, at);
        teacher.draw(p, at);
        classes.draw(p, at);
        const qreal teacherTop = teacher.lineCount() ? teacher.lineAt(0).y() : 0;
        const qreal classesTop = classes.lineCount() ? classes.lineAt(0).y() : 0;
        m_teacherHead.draw(p, at + QPointF(width - headWidth(m_teacherHead), teacherTop));
        m_classesHead.draw(p, at + QPointF(width - headWidth(m_classesHead), classesTop));
        p->setPen(QPen(theme::colors::dialogDivider(), 1));
        const int y = option.rect.top() + int(std::ceil(height)) + kGap / 2;
        p->drawLine(option.rect.left(), y, option.rect.right(), y);
        p->restore();
        // The keyboard's entry while the list has the focus: the arrows move it, and the list scrolls with it.
        if (option.state & QStyle::State_HasFocus)
            theme::paintFocusRect(p, QRectF(option.rect).adjusted(1, 1, -1, -1));
    }

private:
    static qreal headWidth(const QTextLayout& head) { return head.lineCount() ? head.lineAt(0).naturalTextWidth() : 0; }

    // Lays the three parts out one under the other, from the top of the row; the names of the two last
    // leave their first line's head free at the right. The height of the three.
    qreal layRow(const QModelIndex& index, int width, QTextLayout& title, QTextLayout& teacher,
                 QTextLayout& classes) const {
        qreal y = 0;
        y = lay(title, QChar(0x200F) + index.data(TitleRole).toString(), m_title, width, 0, y);
        y = lay(teacher, QChar(0x200F) + index.data(TeacherRole).toString(), m_view->font(), width,
                headWidth(m_teacherHead), y);
        y = lay(classes, QChar(0x200F) + index.data(ClassesRole).toString(), m_classes, width,
                headWidth(m_classesHead), y);
        return y;
    }

    static qreal lay(QTextLayout& layout, const QString& text, const QFont& font, int width, qreal head, qreal y) {
        layout.setText(text);
        layout.setFont(font);
        QTextOption option(Qt::AlignRight | Qt::AlignAbsolute);
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            const qreal indent = first ? head : 0;
            line.setLineWidth(std::max<qreal>(20, width - indent));
            line.setLeadingIncluded(true);
            line.setPosition(QPointF(0, y));
            y += line.height();
            first = false;
        }
        layout.endLayout();
        return y;
    }

    QListView* m_view;
    QFont m_title;
    QFont m_classes;
    QTextLayout m_teacherHead;
    QTextLayout m_classesHead;
    mutable QHash<std::pair<int, int>, int> m_heights;
};

}  // namespace

QString refusedLockText(const RefusedLock& lock) {
    QString what = textdir::isolated(lock.lesson);
    if (lock.duration >= 2)
        what += QStringLiteral(" (") + blockLessonLabel(lock.duration) + QLatin1Char(')');
    if (!lock.classes.isEmpty())
        what += QStringLiteral(" (") + textdir::isolatedList(lock.classes) + QLatin1Char(')');
    return rightToLeft(QStringLiteral("• ") + textdir::isolated(lock.teacher) + QStringLiteral(" — ") +
                       textdir::isolated(lock.day) + QStringLiteral("، ") + refusedLockPeriods(lock) +
                       QStringLiteral(" — ") + what);
}

QString generationSuccessText(std::optional<int> storeCount, bool shortfall, const GenerationSuccessNotes& notes) {
    QStringList parts;
    if (storeCount && *storeCount > 0)
        parts << QStringLiteral("المخزن المنطقي قبل الحفظ النهائي: ") + arabiccount::count(*storeCount, arabiccount::missingPeriod()) +
                     QStringLiteral(".");
    parts << (shortfall ? QStringLiteral("تم حفظ الجدول. وُجد نقص في التوزيع — راجع التقرير السابق للتفاصيل.")
                        : QStringLiteral("تم إنشاء الجدول بنجاح"));
    if (!notes.refusedLocks.isEmpty()) {
        QStringList lines{QStringLiteral("⚠️ حصص مقفولة لم يُبقِها التوليد في مكانها (") +
                          QString::number(notes.refusedLocks.size()) + QStringLiteral("):")};
        for (const RefusedLock& lock : notes.refusedLocks)
            lines << refusedLockText(lock);
        parts << lines.join(QLatin1Char('\n'));
    }
    if (!notes.leftOutLessons.isEmpty()) {
        QStringList lines{leftOutLessonsHeading(notes.leftOutLessons)};
        for (const UnplacedLessonReport& r : notes.leftOutLessons)
            lines << rightToLeft(QStringLiteral("• ") + textdir::isolated(r.subjectName) + QStringLiteral(" — ") +
                                 textdir::isolated(r.teacherName) + QStringLiteral(" (") +
                                 arabiccount::count(r.weeklyLessons, arabiccount::period()) + QLatin1Char(')'));
        lines << QStringLiteral("احذفها من الخطة الدراسية أو اختر لها فصلاً.");
        parts << lines.join(QLatin1Char('\n'));
    }
    if (notes.overCountPeriods > 0) {
        QString part = QStringLiteral("⚠️ لم يُحفظ من جدول المحرك ") +
                       arabiccount::count(notes.overCountPeriods, arabiccount::lesson()) +
                       QStringLiteral(" تزيد على عدد حصص دروسها في الخطة بعد تعديلها أثناء التوليد");
        if (!notes.overCountLessons.isEmpty())
            part += QStringLiteral(": ") + notes.overCountLessons.join(QStringLiteral("؛ "));
        parts << rightToLeft(part + QLatin1Char('.'));
    }
    if (!notes.coversLost)
        parts << QStringLiteral("⚠️ تعذّر التحقق من حصص الاحتياط المسجلة لليوم وما بعده: قد يكون بعضها فقد حصته "
                                "في الجدول الجديد؛ راجع تبويب الاحتياط.");
    else if (*notes.coversLost > 0)
        parts << QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: ") +
                     arabiccount::count(*notes.coversLost, arabiccount::lesson()) +
                     QStringLiteral("؛ تبقى بطاقاتها في تبويب الاحتياط بلا حصة.");
    return parts.join(QStringLiteral("\n\n"));
}

UnplacedReportTexts unplacedReportTexts(const QList<UnplacedLessonReport>& reports, int engineTotal, int engineLines) {
    int total = 0;
    for (const UnplacedLessonReport& r : reports)
        total += r.weeklyLessons - r.placedCount;
    const int lines = int(reports.size());
    UnplacedReportTexts texts;
    texts.header = QStringLiteral("⚠️ التقرير يعكس ما في القاعدة بعد الحفظ (ما يظهر في الجدول):\n") + arabiccount::count(total, arabiccount::missingPeriod()) +
                   QStringLiteral(" (") + arabiccount::count(lines, arabiccount::planLine()) + QStringLiteral(").");
    if (total != engineTotal || lines != engineLines) {
        if (engineTotal > 0 || engineLines > 0)
            texts.note = QStringLiteral("قبل الحفظ كان جدول المحرك ينقصه ") + arabiccount::count(engineTotal, arabiccount::period()) +
                         QStringLiteral(" (") + arabiccount::count(engineLines, arabiccount::line()) +
                         QStringLiteral("). الفارق مع المخزن يعني غالباً فترات لم تُحفَظ (مكان مشغول) أو خانات أُسقطت عند الجلب.");
        else
            texts.note = QStringLiteral(
                "المحرك أظهر تغطية كاملة (خانات فريدة) ثم ظهر نقص في المخزن — غالباً اختلاف حروف معرّف الدرس، تكرار "
                "(درس+يوم+حصة) في القائمة، أو خانات مقفولة. راجع سجل العمليات أثناء التوليد.");
    }
    return texts;
}

QString unplacedReportEntryText(const UnplacedLessonReport& report) {
    return unplacedReportTitle(report) + QLatin1Char('\n') + QStringLiteral("👨🏫 المعلم: ") +
           textdir::isolated(report.teacherName) + QLatin1Char('\n') + QStringLiteral("🏫 الفصل: ") +
           textdir::isolated(report.classNames);
}

QString unplacedReportTitle(const UnplacedLessonReport& report) {
    // The subject isolated: a Latin name that starts with a digit ("1. nyelv") keeps its order in the line.
    return textdir::isolated(report.subjectName) + QStringLiteral(" (موزَّع: ") + QString::number(report.placedCount) +
           QStringLiteral(" من أصل ") + QString::number(report.weeklyLessons) + QStringLiteral(")");
}

GenerationSuccessDialog::GenerationSuccessDialog(QWidget* parent, std::optional<int> storeCount, bool shortfall,
                                                 const GenerationSuccessNotes& notes)
    : QDialog(parent), m_text(generationSuccessText(storeCount, shortfall, notes)) {
    setObjectName(QStringLiteral("generationSuccessDialog"));
    setWindowTitle(QStringLiteral("تم التوليد"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_DeleteOnClose);
    // No close button in the title bar: the button below is the only way out.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("تم التوليد"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    title->setFont(f);
    layout->addWidget(title);
    // A long list of lost locks scrolls; the button stays in view.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = wrapped(m_text, scroll);
    body->setObjectName(QStringLiteral("generationSuccessText"));
    // A right-to-left line is drawn up to a space's width and its last glyph's overhang past the width it
    // was broken at, towards its end: on the left, where the scroll bar stands. Room on both sides keeps
    // those pixels inside the label instead of under the bar.
    const int overhang = 2 * body->fontMetrics().horizontalAdvance(QLatin1Char(' ')) + 4;
    body->setContentsMargins(overhang, 0, overhang, 0);
    body->setMinimumWidth(320 + 2 * overhang);
    scroll->setWidget(body);
    scroll->setMinimumWidth(340 + 2 * overhang);
    scroll->setMaximumHeight(420);
    layout->addWidget(scroll);
    auto* ok = closingButton(QStringLiteral("موافق"), this);
    m_button = ok;
    giveKeyboardBack(this);
    connect(ok, &QPushButton::clicked, this, [this] {
        m_accepting = true;
        accept();
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
}

void GenerationSuccessDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    takeKeyboard(this, m_button);
}

QString GenerationSuccessDialog::text() const {
    return m_text;
}

void GenerationSuccessDialog::closeEvent(QCloseEvent* event) {
    if (m_accepting)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

GenerationUnplacedReportDialog::GenerationUnplacedReportDialog(QWidget* parent,
                                                               const QList<UnplacedLessonReport>& reports,
                                                               int engineTotal, int engineLines)
    : QDialog(parent) {
    setObjectName(QStringLiteral("generationUnplacedReportDialog"));
    setWindowTitle(QStringLiteral("حصص لم يتم توزيعها"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_DeleteOnClose);
    const QWidget* window = parent ? parent->window() : nullptr;
    const int height = std::clamp(int((window ? window->height() : 700) * 0.52), 320, 560);
    resize(420, height);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("حصص لم يتم توزيعها"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    const UnplacedReportTexts texts = unplacedReportTexts(reports, engineTotal, engineLines);
    auto* header = wrapped(texts.header, this);
    header->setObjectName(QStringLiteral("unplacedReportHeader"));
    QFont semiBold = header->font();
    semiBold.setWeight(QFont::DemiBold);
    header->setFont(semiBold);
    header->setStyleSheet(QStringLiteral("color: %1;").arg(theme::colors::errorTitle().name()));
    layout->addWidget(header);
    if (texts.note) {
        auto* note = wrapped(*texts.note, this);
        note->setObjectName(QStringLiteral("unplacedReportNote"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::colors::mutedText().name()));
        layout->addWidget(note);
    }
    layout->addWidget(dividerLine(this, theme::colors::dialogDivider(), 1));

    // One row a report, laid out and drawn by the list as it comes into sight: a widget a line made a large
    // school's report cost seconds after the save, each line with its emoji shaped again and again.
    auto* model = new QStandardItemModel(this);
    for (const UnplacedLessonReport& r : reports) {
        auto* item = new QStandardItem(unplacedReportEntryText(r));
        item->setData(unplacedReportTitle(r), ReportEntryDelegate::TitleRole);
        item->setData(textdir::isolated(r.teacherName), ReportEntryDelegate::TeacherRole);
        item->setData(textdir::isolated(r.classNames), ReportEntryDelegate::ClassesRole);
        item->setEditable(false);
        model->appendRow(item);
    }
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("unplacedReportList"));
    list->setModel(model);
    list->setItemDelegate(new ReportEntryDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFocusPolicy(Qt::TabFocus);  // its arrows scroll it; the dialog opens on its button
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setResizeMode(QListView::Adjust);
    list->setWordWrap(true);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list->viewport()->setAutoFillBackground(false);
    layout->addWidget(list, 1);

    auto* ok = closingButton(QStringLiteral("حسنًا"), this);
    m_button = ok;
    giveKeyboardBack(this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);

    qApp->installEventFilter(this);
}

void GenerationUnplacedReportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    takeKeyboard();
}

void GenerationUnplacedReportDialog::takeKeyboard() {
    ::takeKeyboard(this, m_button);
}

GenerationUnplacedReportDialog::~GenerationUnplacedReportDialog() {
    qApp->removeEventFilter(this);
}

bool GenerationUnplacedReportDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press beside the dialog, in the application's other windows, closes it.
    // (While a modal dialog such as the success dialog lies above, presses belong to it.)
    if (event->type() == QEvent::MouseButtonPress && isVisible() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() != this && !QApplication::activeModalWidget())
        close();
    // The keys are the report's while it shows: none reaches the window beneath (where Enter on the
    // button that started the run would start another), neither as a key nor as a shortcut; the first
    // gives the keyboard back to the report. (Qt's own modality would also keep the press beside from it.)
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) && isVisible() &&
        watched->isWidgetType() && parentWidget() && static_cast<QWidget*>(watched)->window() == parentWidget()->window()) {
        if (type == QEvent::ShortcutOverride)
            event->accept();  // taken here: no shortcut of the window answers it
        if (type == QEvent::KeyPress && !QApplication::activeModalWidget())
            QMetaObject::invokeMethod(this, &GenerationUnplacedReportDialog::takeKeyboard, Qt::QueuedConnection);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
