#include "ui/widgets/dialog_keys.h"

#include "ui/widgets/message_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>

namespace {

const char kDestructive[] = "tavroDestructive";
const char kFieldButton[] = "tavroFieldButton";
const char kChoiceButton[] = "tavroChoiceButton";
const char kRefusal[] = "tavroRefusalWhileDisabled";
const char kCancelText[] = "إلغاء";

QLayout* layoutHolding(QDialog* dialog, QWidget* widget) {
    const QList<QLayout*> layouts = dialog->findChildren<QLayout*>();
    for (QLayout* layout : layouts)
        if (layout->indexOf(widget) >= 0)
            return layout;
    return nullptr;
}

class DialogKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                return false;
            // Enter that reached the dialog itself (nothing inside took it) gives its default action,
            // which Qt drops when that action is disabled: the dialog says why instead.
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                return refuseDisabledDefault(dialog);
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
                return false;
            // A chip is chosen by Enter as by Space; a held key chooses once (a held Enter would toggle it
            // on and off).
            if (button->property(kChoiceButton).toBool()) {
                if (!key->isAutoRepeat())
                    button->click();
                return true;
            }
            // Push and tool buttons only: check boxes and radio buttons keep Enter for their dialog.
            if (!(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
                return false;
            // A step button or a field that opens a picker acts on Space only: Enter goes on to the dialog.
            if (button->property(kFieldButton).toBool())
                return false;
            button->click();
            return true;
        }
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                chooseDialogDefault(dialog);
                // The control a dialog opens on shows its focus: the styles draw the focus of a check box,
                // a combo box or a list only in a window where the keyboard has moved it, which Qt notes
                // at the first Tab, so a new dialog showed none until then.
                dialog->setAttribute(Qt::WA_KeyboardFocusChange);
            }
        }
        return false;
    }

private:
    static bool refuseDisabledDefault(QDialog* dialog) {
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->window() != dialog || !b->isDefault() || !b->isVisible())
                continue;
            const QString why = b->property(kRefusal).toString();
            if (b->isEnabled() || why.isEmpty())
                return false;
            MessageBar::missingInput(dialog, why);
            return true;
        }
        return false;
    }
};

class PressCurrentOnKeys : public QObject {
public:
    PressCurrentOnKeys(QAbstractItemView* view, std::function<void(const QModelIndex&)> press)
        : QObject(view), m_view(view), m_press(std::move(press)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key))
            return false;
        if (!key->isAutoRepeat())
            m_press(m_view->currentIndex());
        return true;
    }

private:
    QAbstractItemView* m_view;
    std::function<void(const QModelIndex&)> m_press;
};

}  // namespace

bool isPressKey(const QKeyEvent* event) {
    const int key = event->key();
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isMenuKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
}

void pressCurrentOnKeys(QAbstractItemView* view, std::function<void(const QModelIndex&)> press) {
    view->installEventFilter(new PressCurrentOnKeys(view, std::move(press)));
}

void installDialogKeys(QCoreApplication* app) {
    if (!app || app->property("tavroDialogKeys").toBool())
        return;
    app->setProperty("tavroDialogKeys", true);
    app->installEventFilter(new DialogKeys(app));
}

void markDestructive(QAbstractButton* button) {
    if (button)
        button->setProperty(kDestructive, true);
}

void markFieldButton(QAbstractButton* button) {
    if (!button)
        return;
    button->setFocusPolicy(Qt::TabFocus);
    button->setProperty(kFieldButton, true);
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setAutoDefault(false);
}

void markChoiceButton(QAbstractButton* button) {
    if (!button)
        return;
    markFieldButton(button);
    button->setProperty(kChoiceButton, true);
}

void refuseWhileDisabled(QPushButton* action, const QString& why) {
    if (action)
        action->setProperty(kRefusal, why);
}

bool isDestructive(const QAbstractButton* button) {
    return button && button->property(kDestructive).toBool();
}

QPushButton* chooseDialogDefault(QDialog* dialog) {
    if (!dialog)
        return nullptr;
    QPushButton* cancel = nullptr;
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->window() != dialog)
            continue;
        if (b->isDefault())
            return b;
        if (!cancel && b->text() == QString::fromUtf8(kCancelText))
            cancel = b;
    }
    if (!cancel)
        return nullptr;
    QLayout* row = layoutHolding(dialog, cancel);
    if (!row)
        return nullptr;
    QPushButton* action = nullptr;
    for (int i = 0; i < row->count(); ++i) {
        auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget());
        if (b && b != cancel)
            action = b;
    }
    if (!action)
        return nullptr;
    QPushButton* chosen = isDestructive(action) ? cancel : action;
    chosen->setDefault(true);
    return chosen;
}
