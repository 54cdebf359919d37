#include "ui/settings/schedule_management_dialogs.h"

#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/content_height.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QHBoxLayout* titleRow(const QString& icon, const QColor& color, const QString& text, QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* mark = new QLabel(parent);
    mark->setPixmap(theme::icon(icon, color, 24).pixmap(24, 24));
    auto* title = new QLabel(text, parent);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    title->setFont(f);
    row->addWidget(mark);
    row->addWidget(title);
    row->addStretch(1);
    return row;
}

QComboBox* versionChoice(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (int v = 1; v <= 3; ++v)
        box->addItem(QStringLiteral("جدول %1").arg(v), v);
    box->setCurrentIndex(-1);
    box->setPlaceholderText(QStringLiteral("اختر"));
    box->setMinimumWidth(150);
    return box;
}

// What a version holds, "3 حصص في الجدول وسطرا خطة", a part it lacks said as lacking; empty when it holds
// neither (no count reads "0 حصة").
QString holding(int periods, int lines) {
    using namespace arabiccount;
    if (periods > 0 && lines > 0)
        return count(periods, lesson()) + QStringLiteral(" في الجدول و") + count(lines, planLine());
    if (periods > 0)
        return count(periods, lesson()) + QStringLiteral(" في الجدول ولا أسطر خطة");
    if (lines > 0)
        return count(lines, planLine()) + QStringLiteral(" ولا حصص في الجدول");
    return {};
}

// A count is asked once the choices have rested this long: one for the last of several quick choices.
constexpr int kCountRestMs = 250;

}  // namespace

CopyScheduleDialog::CopyScheduleDialog(QWidget* parent, Count count) : QDialog(parent), m_count(std::move(count)) {
    setObjectName(QStringLiteral("copyScheduleDialog"));
    setWindowTitle(QStringLiteral("نسخ الجدول"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    // The notice grows by the count's lines once it is read: the dialog grows with it.
    followContentHeight(this);
    layout->addLayout(titleRow(QStringLiteral("content_copy"), theme::primary(), QStringLiteral("نسخ الجدول"), this));
    auto* lead = new QLabel(QStringLiteral("اختر الجدول المصدر والهدف لنسخ الخطة والحصص والإعفاءات"), this);
    QFont bold = lead->font();
    bold.setBold(true);
    lead->setFont(bold);
    lead->setWordWrap(true);
    layout->addWidget(lead);

    auto* box = new QFrame(this);
    box->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 10px; }")
                           .arg(theme::css(theme::colors::pageGround())));
    auto* row = new QHBoxLayout(box);
    m_source = versionChoice(box);
    m_source->setObjectName(QStringLiteral("copySource"));
    m_target = versionChoice(box);
    m_target->setObjectName(QStringLiteral("copyTarget"));
    row->addWidget(new QLabel(QStringLiteral("المصدر"), box));
    row->addWidget(m_source);
    auto* arrow = new QLabel(box);
    arrow->setPixmap(theme::icon(QStringLiteral("arrow_back"), theme::grey700(), 22).pixmap(22, 22));
    row->addWidget(arrow);
    row->addWidget(new QLabel(QStringLiteral("الهدف"), box));
    row->addWidget(m_target);
    row->addStretch(1);
    layout->addWidget(box);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("copyNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->hide();
    layout->addWidget(m_notice);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_copy = new QPushButton(QStringLiteral("نسخ"), this);
    m_copy->setObjectName(QStringLiteral("copyConfirmButton"));
    // It replaces the whole target version: Enter in a field does not copy ("إلغاء" is the default).
    markDestructive(m_copy);
    m_copy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                         "padding: 6px 18px; } QPushButton:disabled { background: %2; }")
                              .arg(theme::css(theme::colors::deepBlue()), theme::css(theme::colors::deepBlueDisabled())));
    actions->addWidget(cancel);
    actions->addWidget(m_copy);
    layout->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_copy, &QPushButton::clicked, this, &QDialog::accept);
    m_countRest = new QTimer(this);
    m_countRest->setSingleShot(true);
    m_countRest->setInterval(kCountRestMs);
    connect(m_countRest, &QTimer::timeout, this, &CopyScheduleDialog::askCount);
    connect(m_source, &QComboBox::currentIndexChanged, this, &CopyScheduleDialog::refresh);
    connect(m_target, &QComboBox::currentIndexChanged, this, &CopyScheduleDialog::refresh);
    refresh();
}

std::optional<std::pair<int, int>> CopyScheduleDialog::choice() const {
    if (m_source->currentIndex() < 0 || m_target->currentIndex() < 0)
        return std::nullopt;
    const int source = m_source->currentData().toInt();
    const int target = m_target->currentData().toInt();
    if (source == target)
        return std::nullopt;
    return std::make_pair(source, target);
}

void CopyScheduleDialog::choose(int source, int target) {
    m_source->setCurrentIndex(source - 1);
    m_target->setCurrentIndex(target - 1);
}

QString CopyScheduleDialog::countedNotice(int source, int target, const std::optional<CopyScheduleCount>& count) {
    QString text = QStringLiteral("سيتم استبدال محتوى جدول %1 بالكامل بمحتوى جدول %2").arg(target).arg(source);
    if (!count)
        return text + QStringLiteral("\nتعذّر عدّ ما في الجدولين الآن.");
    const CopyScheduleResult& copied = count->copied;
    const QString now = holding(count->targetPeriods, count->targetLessons);
    const QString comes = holding(copied.slotCount, copied.lessons);
    text += now.isEmpty() ? QStringLiteral("\nجدول %1 فارغ الآن").arg(target)
                          : QStringLiteral("\nفي جدول %1 الآن ").arg(target) + now;
    // The counts come before the source's number, so that no two numbers stand side by side ("جدول 1 455").
    if (!comes.isEmpty())
        text += (now.isEmpty() ? QStringLiteral("، ويُنسخ إليه ") : QStringLiteral("، ويحلّ محلها ")) + comes +
                QStringLiteral(" من جدول %1").arg(source);
    else
        text += now.isEmpty() ? QStringLiteral("، وجدول %1 فارغ كذلك").arg(source)
                              : QStringLiteral("، وجدول %1 فارغ فلا يبقى منها شيء").arg(source);
    if (const int left = copied.slotsLeftOut + copied.slotsOverCount; left > 0)
        text += QStringLiteral("، ولا تُنسخ ") + arabiccount::count(left, arabiccount::lesson()) +
                QStringLiteral(" خارج أسبوعه أو فوق حصص دروسها");
    text += QLatin1Char('.');
    if (count->targetActive)
        text += QStringLiteral("\nجدول %1 هو الجدول النشط الذي يراه المعلمون في التطبيق الآن.").arg(target);
    return text;
}

void CopyScheduleDialog::refresh() {
    const bool both = m_source->currentIndex() >= 0 && m_target->currentIndex() >= 0;
    m_copy->setEnabled(choice().has_value() && !m_count);
    m_notice->setVisible(both);
    // Any count asked before this choice answers for another one: it is dropped when it comes.
    ++m_countsAsked;
    m_countRest->stop();
    if (!both)
        return;
    const int source = m_source->currentData().toInt();
    const int target = m_target->currentData().toInt();
    const bool same = source == target;
    QString text = same ? QStringLiteral("اختر جدولين مختلفين لإتمام النسخ")
                        : QStringLiteral("سيتم استبدال محتوى جدول %1 بالكامل بمحتوى جدول %2").arg(target).arg(source);
    if (!same && m_count) {
        // "نسخ" waits for the count, so that what the copy replaces is read before it is chosen.
        text += QStringLiteral("\nجارٍ عدّ ما في الجدولين…");
        m_countRest->start();
    }
    m_notice->setText(text);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 8px; "
                                           "font-size: 12px; font-weight: 600; color: %2; }")
                                .arg(theme::css(theme::colors::warningGround()),
                                     same ? theme::css(theme::colors::failure()) : theme::css(theme::colors::warning())));
}

void CopyScheduleDialog::askCount() {
    // One count at a time: a choice made meanwhile is counted when the one asked answers.
    if (m_counting)
        return;
    if (const std::optional<std::pair<int, int>> chosen = choice())
        _count(chosen->first, chosen->second);
}

QCoro::Task<> CopyScheduleDialog::_count(int source, int target) {
    QPointer<CopyScheduleDialog> self(this);
    const int asked = m_countsAsked;
    const Count count = m_count;
    m_counting = true;
    const std::optional<CopyScheduleCount> counted = co_await count(source, target);
    if (!self)
        co_return;
    m_counting = false;
    if (asked != m_countsAsked) {
        // Another choice was made while this one was counted: the last one is counted once it rests.
        if (!m_countRest->isActive())
            askCount();
        co_return;
    }
    m_notice->setText(countedNotice(source, target, counted));
    m_copy->setEnabled(true);
}

ScheduleAnnouncementDialog::ScheduleAnnouncementDialog(const QString& title, const QString& preview, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("scheduleAnnouncementDialog"));
    setWindowTitle(QStringLiteral("إرسال إشعار بالجدول الجديد"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleRow(QStringLiteral("notifications"), theme::green800(),
                               QStringLiteral("إرسال إشعار بالجدول الجديد"), this));
    auto* note = new QLabel(QStringLiteral("سيصل إشعار للمعلمين والطلاب برسائل مناسبة لنوع الحساب (عام / لكل فصل) مع "
                                           "تاريخ اليوم."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 8px; }")
                            .arg(theme::css(theme::colors::successGround())));
    layout->addWidget(note);
    layout->addWidget(new QLabel(QStringLiteral("عنوان الإشعار"), this));
    auto* titleField = new QLineEdit(title, this);
    titleField->setObjectName(QStringLiteral("announcementTitle"));
    titleField->setReadOnly(true);
    layout->addWidget(titleField);
    layout->addWidget(new QLabel(QStringLiteral("نص الإشعار"), this));
    auto* body = new QTextEdit(this);
    body->setObjectName(QStringLiteral("announcementPreview"));
    textdir::plainTextBox(body);
    body->setPlainText(preview);
    body->setReadOnly(true);
    body->setFixedHeight(body->fontMetrics().lineSpacing() * 3 + 16);
    layout->addWidget(body);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
    auto* send = new QPushButton(theme::icon(QStringLiteral("send"), Qt::white, 18), QStringLiteral("إرسال الآن"), this);
    send->setObjectName(QStringLiteral("sendNowButton"));
    send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                       "padding: 6px 18px; }")
                            .arg(theme::css(theme::colors::success())));
    actions->addWidget(cancel);
    actions->addWidget(send);
    layout->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(send, &QPushButton::clicked, this, &QDialog::accept);
}
