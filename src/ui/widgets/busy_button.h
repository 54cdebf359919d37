#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QPushButton>

#include "ui/widgets/focus_return.h"

class BusySpinner;
class QAbstractButton;
class QTimer;

// A button whose operation can be running: while busy it is disabled and shows a spinner in place of
// its label, so the operation cannot be started twice.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style {
        Plain,     // the application's own button look
        Filled,    // full width, primary colour, white bold label (the sign-in screens' main action)
        Outlined,  // full width, white with a grey outline
        Link,      // flat text in the primary colour
    };

    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    BusyButton(const QString& text, Style style, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // Changes the label; while busy it is shown once the operation ends.
    void setLabel(const QString& label);
    QString label() const { return m_busy ? m_label : text(); }
    // A label shown beside the spinner while busy ("جاري الحفظ..."); none: the spinner alone.
    void setBusyText(const QString& text) { m_busyText = text; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreSpinner();

    Style m_style;
    bool m_busy = false;
    FocusReturn m_focus;
    QString m_label;
    QString m_busyText;
    QIcon m_icon;
    BusySpinner* m_spinner;
};

// A button whose label stays while its operation runs (a tool bar's text button): the icon turns into a
// small spinner meanwhile and comes back after.
class IconSpinner : public QObject {
    Q_OBJECT
public:
    IconSpinner(QAbstractButton* button, const QColor& color);

    void setRunning(bool running);
    bool isRunning() const;
    // The icon shown while not running.
    void setIdleIcon(const QIcon& icon);

private:
    void drawFrame();

    QPointer<QAbstractButton> m_button;
    QColor m_color;
    QIcon m_idle;
    QTimer* m_timer;
    int m_angle = 0;
};
