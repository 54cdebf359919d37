/*
 * Builds the widgets that the record dialogs share: bold and accent-coloured labels, a cancel/save
 * row, the two looks of the teacher choice box, and a launcher for the teacher picker. The labels
 * and the button row are plain factories that return parented widgets. The picker runs as a
 * coroutine that outlives the call, so its result reaches `choose` only if the dialog still exists
 * when the picker returns.
 */
#include "ui/substitutions/record_dialog_parts.h"
#include "ui/widgets/text_direction.h"
#include "ui/theme/theme.h"

#include "ui/widgets/teacher_picker_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QLabel* boldHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* accentTitle(const QString& text, const QColor& accent, QWidget* parent) {
    QLabel* title = boldHeading(text, parent);
    // accent.name() gives the #rrggbb form that the stylesheet takes, so any alpha in the accent
    // is dropped.
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 16pt;").arg(accent.name()));
    return title;
}

QPushButton* addCancelSaveRow(QDialog* dialog, QVBoxLayout* layout, const QColor& accent) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    auto* save = new QPushButton(QStringLiteral("حفظ"), dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    // Only cancel is wired here; the caller connects save's clicked itself, and the :disabled rule
    // greys the button whenever the caller turns it off.
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 6px 18px; border-radius: 6px; }"
                                       "QPushButton:disabled { background: %2; }")
                            .arg(accent.name(), theme::css(theme::colors::disabledFill())));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}

void showTeacherChoice(QPushButton* box, const std::optional<QString>& name, const QIcon& icon) {
    // With no name the icon is cleared, so the icon of an earlier choice does not stay on the
    // empty box.
    if (!name) {
        box->setText(QStringLiteral("اضغط للاختيار  ▾"));
        box->setIcon(QIcon());
        box->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; text-align: left; padding: 8px; }")
                               .arg(theme::css(theme::colors::emptyChoiceGround()), theme::css(theme::colors::hintText())));
    } else {
        box->setIcon(icon);
        // The name goes through textdir::isolated before the arrow is appended.
        textdir::setButtonText(box, textdir::isolated(*name) + QStringLiteral("  ▾"));
        box->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; text-align: left; padding: 8px; }")
                               .arg(theme::css(theme::colors::infoGround()), theme::css(theme::colors::strongText())));
    }
}

void pickTeacherFor(QWidget* dialog, const QList<Teacher>& offered, const QString& emptyText,
                    std::function<void(const QString&)> choose) {
    TeacherPickerOptions options;
    // Clearing noTeacherText leaves the picker without a "no teacher" entry, so only an offered
    // teacher can be chosen.
    options.noTeacherText.clear();
    options.emptyText = emptyText;
    const QList<TeacherPickerEntry> entries = TeacherPickerEntry::of(offered);
    // Everything is taken by value because the coroutine runs past this function's return; the
    // QPointer tells it whether the dialog was destroyed while the picker was open.
    auto task = [](QPointer<QWidget> owner, QList<TeacherPickerEntry> list, TeacherPickerOptions opts,
                   std::function<void(const QString&)> chosen) -> QCoro::Task<> {
        const std::optional<QString> id = co_await TeacherPickerDialog::pick(owner, list, opts);
        // Nothing is called when the picker is dismissed (no id) or when the dialog is gone.
        if (owner && id)
            chosen(*id);
    };
    // The task is started and not awaited, so pickTeacherFor returns while the picker is still
    // open.
    task(QPointer<QWidget>(dialog), entries, options, std::move(choose));
}
