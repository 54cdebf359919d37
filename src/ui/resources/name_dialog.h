#pragma once

#include <QCoroTask>

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

// A one-field dialog that asks for a name: "إلغاء" closes it with no result, "حفظ" with the field's text
// trimmed of surrounding white space.
class NameDialog : public QDialog {
    Q_OBJECT
public:
    NameDialog(QWidget* parent, const QString& title, const QString& label, const QString& current);

    QLineEdit* field() const { return m_field; }

    // The trimmed text on "حفظ"; none when cancelled or closed. `current` is selected, so that typing
    // replaces it, unless it is what the user typed before (`typedBefore`): the cursor then stands at its end.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, QString title, QString label, QString current,
                                                   bool typedBefore = false);

private:
    QLineEdit* m_field;
};
