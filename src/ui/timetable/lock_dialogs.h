#pragma once

#include "logic/timetable/timetable_prompts.h"

#include <QCoroTask>

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// The lock dialogs of the master, teacher and class timetables.
namespace lockdialogs {

// "قفل الحصة": WithReason for "قفل مع سبب", Plain for "قفل بدون سبب", None when cancelled or closed.
QCoro::Task<LockChoice> chooseLockAction(QWidget* parent);
// "الحصة مقفلة" with the current reason (its line only when there is one): EditReason for "تعديل السبب",
// Open for "فتح", None otherwise.
QCoro::Task<UnlockChoice> chooseUnlockAction(QWidget* parent, std::optional<QString> currentReason);

}  // namespace lockdialogs

// The lock reason dialog: the preset chips, single or double period, all days and a free text. A chip
// shows selected exactly when the field holds its text; the confirm button refuses a blank reason and
// answers the trimmed text.
class LockReasonDialog : public QDialog {
    Q_OBJECT
public:
    LockReasonDialog(QWidget* parent, LockReasonRequest request = {});

    // Shows the dialog without blocking and yields its answer; none when cancelled or closed.
    static QCoro::Task<std::optional<LockReasonAnswer>> ask(QWidget* parent, LockReasonRequest request);

    QString reasonText() const;
    // The chip drawn selected: the field's text as typed, none when empty.
    const std::optional<QString>& selectedReason() const { return m_selected; }
    bool doublePeriod() const { return m_double; }
    bool allDays() const { return m_allDays; }
    const std::optional<LockReasonAnswer>& answer() const { return m_answer; }

    QPushButton* presetChip(const QString& text) const { return m_presets.value(text); }
    QPushButton* singleChip() const { return m_single; }
    QPushButton* doubleChip() const { return m_doubleChip; }
    QCheckBox* allDaysBox() const { return m_allDaysBox; }
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }

public slots:
    // The confirm button: a blank reason keeps the dialog open with the orange message.
    void confirm();

private:
    void choosePreset(const QString& text);
    void redraw();

    QHash<QString, QPushButton*> m_presets;
    QPushButton* m_single = nullptr;
    QPushButton* m_doubleChip = nullptr;
    QCheckBox* m_allDaysBox = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_confirm = nullptr;
    std::optional<QString> m_selected;
    bool m_double = false;
    bool m_allDays = false;
    bool m_redrawing = false;
    std::optional<LockReasonAnswer> m_answer;
};

// The teacher lessons sheet of the master timetable: the title, a divider and one line per lesson; a
// click on a line, or Enter or Space on the current one (the first when it opens), closes it with that
// line. As high as its lines, at most 80 % of the window.
class LessonSheetDialog : public QDialog {
    Q_OBJECT
public:
    LessonSheetDialog(QWidget* parent, const QString& title, const QList<LessonSheetLine>& lines);

    static QCoro::Task<std::optional<int>> ask(QWidget* parent, QString title, QList<LessonSheetLine> lines);

    QListWidget* list() const { return m_list; }
    const std::optional<int>& chosen() const { return m_chosen; }

protected:
    // Space on the current line chooses it, as Enter does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* m_list = nullptr;
    std::optional<int> m_chosen;
};
