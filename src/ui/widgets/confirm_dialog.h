#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QAbstractButton;

// The question a destructive or leaving action asks first. Escape or closing the window answers like
// the cancel button; a click beside a modal dialog does nothing.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCancel = QStringLiteral("إلغاء");

    enum class Look {
        Text,          // a plain text button (grey)
        RedText,       // a text button in red
        Filled,        // filled in the primary colour
        FilledRed,     // filled red: the destructive answer
        FilledGreen,   // filled green
        FilledOrange,  // filled orange
        Outlined,      // a framed text button in the primary colour
    };
    struct Choice {
        QString label;
        int answer = 0;
        Look look = Look::Text;
        bool isDefault = false;  // Enter's answer, whatever the looks say
    };

    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QList<Choice>& choices,
                  int dismissAnswer, const QIcon& titleIcon = {});

    // Shows the dialog without blocking the event loop and yields the chosen answer, or
    // `dismissAnswer` when it is closed without a choice.
    static QCoro::Task<int> choose(QWidget* parent, QString title, QString text, QList<Choice> choices,
                                   int dismissAnswer, QIcon titleIcon = {});

    // "إلغاء" (false) and the confirming button (true); closing it answers false.
    static QCoro::Task<bool> ask(QWidget* parent, QString title, QString text, QString confirmLabel,
                                 Look confirmLook = Look::FilledRed);

    // The question before an action that takes placed periods or a timetable away (a save that takes
    // periods off, a restore over the timetable): "إلغاء" is Enter's answer and Escape's, whatever the
    // action's look, so that one key never takes anything off (Tab to the action, then Enter, does).
    static QCoro::Task<bool> askRemoving(QWidget* parent, QString title, QString text, QString confirmLabel,
                                         Look confirmLook = Look::FilledRed);

    // The question when another machine changed what a dialog writes: "إلغاء", Enter's answer and
    // Escape's, keeps what is stored and goes back to the dialog with the user's edit (false); only the
    // orange `overLabel` writes over it (true).
    static QCoro::Task<bool> askOverChangedElsewhere(QWidget* parent, QString title, QString text, QString overLabel);

    QAbstractButton* button(const QString& label) const;
    int answer() const { return m_answer; }

private:
    int m_answer;
};
