#include "ui/generation/generation_dialogs.h"

#include "ui/widgets/divider_line.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 22px; }")
                              .arg(theme::primary().name()));
    return button;
}

// Names may be Latin: a leading right-to-left mark keeps the line a right-to-left paragraph.
QString rightToLeft(const QString& text) {
    return QChar(0x200F) + text;
}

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
        parts << QStringLiteral("المخزن المنطقي قبل الحفظ النهائي: ") + QString::number(*storeCount) +
                     QStringLiteral(" فترة ناقصة.");
    parts << (shortfall ? QStringLiteral("تم حفظ الجدول. وُجد نقص في التوزيع — راجع التقرير السابق للتفاصيل.")
                        : QStringLiteral("تم إنشاء الجدول بنجاح"));
    if (!notes.refusedLocks.isEmpty()) {
        QStringList lines{QStringLiteral("⚠️ حصص مقفولة لم يُبقِها التوليد في مكانها (") +
                          QString::number(notes.refusedLocks.size()) + QStringLiteral("):")};
        for (const RefusedLock& lock : notes.refusedLocks)
            lines << refusedLockText(lock);
        parts << lines.join(QLatin1Char('\n'));
    }
    if (!notes.coversLost)
        parts << QStringLiteral("⚠️ تعذّر التحقق من حصص الاحتياط المسجلة لليوم وما بعده: قد يكون بعضها فقد حصته "
                                "في الجدول الجديد؛ راجع تبويب الاحتياط.");
    else if (*notes.coversLost > 0)
        parts << QStringLiteral("⚠️ ") + QString::number(*notes.coversLost) +
                     QStringLiteral(" من حصص الاحتياط المسجلة لليوم وما بعده فقدت حصتها في الجدول الجديد؛ "
                                    "تبقى بطاقاتها في تبويب الاحتياط بلا حصة.");
    return parts.join(QStringLiteral("\n\n"));
}

UnplacedReportTexts unplacedReportTexts(const QList<UnplacedLessonReport>& reports, int engineTotal, int engineLines) {
    int total = 0;
    for (const UnplacedLessonReport& r : reports)
        total += r.weeklyLessons - r.placedCount;
    const int lines = int(reports.size());
    UnplacedReportTexts texts;
    texts.header = QStringLiteral("⚠️ التقرير يعكس ما في القاعدة بعد الحفظ (ما يظهر في الجدول):\n") + QString::number(total) +
                   QStringLiteral(" فترة ناقصة (") + QString::number(lines) + QStringLiteral(" سطر خطة).");
    if (total != engineTotal || lines != engineLines) {
        if (engineTotal > 0 || engineLines > 0)
            texts.note = QStringLiteral("قبل الحفظ كان جدول المحرك ينقصه ") + QString::number(engineTotal) +
                         QStringLiteral(" فترة (") + QString::number(engineLines) +
                         QStringLiteral(" سطر). الفارق مع المخزن يعني غالباً فترات لم تُحفَظ (مكان مشغول) أو خانات أُسقطت عند الجلب.");
        else
            texts.note = QStringLiteral(
                "المحرك أظهر تغطية كاملة (خانات فريدة) ثم ظهر نقص في المخزن — غالباً اختلاف حروف معرّف الدرس، تكرار "
                "(درس+يوم+حصة) في القائمة، أو خانات مقفولة. راجع سجل العمليات أثناء التوليد.");
    }
    return texts;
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
    connect(ok, &QPushButton::clicked, this, [this] {
        m_accepting = true;
        accept();
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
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

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("unplacedReportList"));
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 4, 0);
    entries->setSpacing(6);
    QFont classFont = font();
    classFont.setFamilies({theme::classNameFamily(), font().family()});
    classFont.setBold(true);
    for (const UnplacedLessonReport& r : reports) {
        auto* subject = wrapped(rightToLeft(unplacedReportTitle(r)), list);
        QFont bold = subject->font();
        bold.setBold(true);
        subject->setFont(bold);
        entries->addWidget(subject);
        entries->addWidget(wrapped(rightToLeft(QStringLiteral("👨🏫 المعلم: ") + textdir::isolated(r.teacherName)), list));
        auto* classes = wrapped(rightToLeft(QStringLiteral("🏫 الفصل: ") + textdir::isolated(r.classNames)), list);
        classes->setFont(classFont);
        entries->addWidget(classes);
        entries->addWidget(dividerLine(list, theme::colors::dialogDivider(), 1));
    }
    entries->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* ok = closingButton(QStringLiteral("حسنًا"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);

    qApp->installEventFilter(this);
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
    return QDialog::eventFilter(watched, event);
}
