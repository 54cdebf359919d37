#pragma once

#include "logic/access/teacher_credentials.h"

#include <QCoroTask>

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The dialogs of the teachers' access section. Each is shown without blocking the event loop; the
// run functions yield the user's answer once it closes.

// A dialog with a title (and an icon beside it), a content column and a row of answer buttons. done()
// is called with the answer of the pressed button; closing it otherwise answers 0.
class AccessDialog : public QDialog {
    Q_OBJECT
public:
    // Orange: an answer that overwrites stored data; a dialog with one keeps "إلغاء" as its default.
    enum class Look { Text, Filled, Orange };

    AccessDialog(QWidget* parent, const QString& title, const QIcon& titleIcon = {});

    QVBoxLayout* content() const { return m_content; }
    QPushButton* addAnswer(const QString& label, int answer, Look look = Look::Text);
    QPushButton* button(const QString& label) const;

    // Shows the dialog and yields its answer; the dialog is deleted afterwards.
    static QCoro::Task<int> run(AccessDialog* dialog);

private:

    QVBoxLayout* m_content;
    QHBoxLayout* m_buttons;
};

// "رقم الدخول — <name>": the login number field (at most 15 digits, with plus signs, spaces and dashes
// beside them; left to right). A keystroke or paste the field refuses is said under it. "حفظ" stores the
// text as typed through the save step and closes only once it is stored: a refusal (another teacher's
// number, a number too short for the PIN) is said in the dialog, which keeps what was typed.
class TeacherPhoneDialog : public AccessDialog {
    Q_OBJECT
public:
    // Stores the typed text; yields nothing when stored, else why not.
    using SaveStep = std::function<QCoro::Task<std::optional<QString>>(QString typed)>;

    // "حفظ" with the number as it opened closes with this answer, nothing written.
    static constexpr int kNothingToWrite = 2;

    TeacherPhoneDialog(QWidget* parent, const QString& teacherName, const QString& currentNumber, SaveStep save = {});
    QLineEdit* field() const { return m_field; }
    // What the dialog says under the field (a refused input or a refused save); empty when nothing.
    QString problem() const;
    bool isSaving() const { return m_saving; }

    void reject() override;

private:
    QCoro::Task<> _save();
    void _say(const QString& text);

    QLineEdit* m_field;
    QLabel* m_problem;
    QString m_opened;  // the number the dialog opened with
    SaveStep m_saveStep;
    bool m_saving = false;
};
// Yields the text as stored by `save`, or none when cancelled or when the number was left as it was.
QCoro::Task<std::optional<QString>> askTeacherPhone(QWidget* parent, QString teacherName, QString currentNumber,
                                                    TeacherPhoneDialog::SaveStep save);

// The counts before a bulk PIN run; true when the user continues (offered only when `valid` > 0).
QCoro::Task<bool> confirmBulkPins(QWidget* parent, int valid, int missing);
// What a bulk PIN run did, with at most 25 of the skipped names.
QCoro::Task<void> showBulkPinsResult(QWidget* parent, BulkPinGenerationResult result);
// The lines of skipped names shown after a bulk PIN run: the first 25, then how many more.
QStringList skippedNameLines(const QStringList& names);

// The bulk number dialog's choice; none when closed without one.
enum class BulkPhoneChoice { replaceAll, onlyMissing };
QCoro::Task<std::optional<BulkPhoneChoice>> chooseBulkPhones(QWidget* parent);

// The new PIN of one teacher, shown once; true when the user asked to copy it.
QCoro::Task<bool> showGeneratedPin(QWidget* parent, QString teacherName, QString pin);
