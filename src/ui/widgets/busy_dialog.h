#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ui/widgets/focus_return.h"

class QVariantAnimation;

// A small turning arc: the busy sign of a running operation (busy dialog, busy buttons).
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr, int diameter = 36);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
    QVariantAnimation* m_turn = nullptr;
};

// A modal spinner shown while an operation runs; the user cannot close it (no close button, Escape
// and clicks beside it do nothing). Only finish() closes it.
class BusyDialog : public QDialog {
    Q_OBJECT
public:
    explicit BusyDialog(QWidget* parent, const QString& text = {});

    // Shows a busy dialog over the window of `parent` without waiting, and returns it.
    static BusyDialog* open(QWidget* parent, const QString& text = {});

    // Closes and deletes the dialog.
    void finish();

public slots:
    void reject() override;  // refused: the operation decides when the dialog ends

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_finishing = false;
};

// Keeps a busy dialog open for the lifetime of the scope, also when an exception leaves it.
class BusyScope {
public:
    explicit BusyScope(QWidget* parent, const QString& text = {}) : m_dialog(BusyDialog::open(parent, text)) {}
    ~BusyScope() { close(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    void close()
    {
        if (m_dialog)
            m_dialog->finish();
        m_dialog = nullptr;
    }

private:
    QPointer<BusyDialog> m_dialog;
};

// A dimmed cover over a screen while an operation runs on it, with a spinner and a line of text: it takes
// every click, key and Tab meanwhile. When it goes, the focus comes back to the control noted when it
// came (by default the one that had the focus), so that the keyboard goes on where it was.
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    BusyOverlay(QWidget* screen, const QString& text);

    // Covers the screen and takes the focus; it goes back to `returnTo` (default: the control that has
    // the focus now) when the cover goes.
    void cover(QWidget* returnTo = nullptr);
    void uncover();
    void setCovering(bool covering, QWidget* returnTo = nullptr) { covering ? cover(returnTo) : uncover(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    FocusReturn m_return;
};
