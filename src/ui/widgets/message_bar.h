#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QTimer;
class QToolButton;

// What a message means, which decides its colour.
enum class MessageTone {
    Neutral,       // dark grey: plain information
    Failure,       // red
    Success,       // green
    MissingInput,  // orange: a field is missing or an input check failed
    Guidance,      // blue: tells the user what to do next (carry mode)
};

struct Message {
    QString text;  // may hold "\n" for a second line
    MessageTone tone = MessageTone::Neutral;
    int durationMs = 4000;
    QIcon icon;          // optional, before the text
    bool bold = false;
    bool closable = false;  // a close control that hides the message at once
    bool floating = false;  // inset with rounded corners instead of spanning the window
    QColor background;      // when valid, replaces the tone's colour (e.g. the failure red)
    QString actionText;             // when set, a white text button at the end that hides the message
    std::function<void()> action;   // and then runs this
};

// The one place the user is told things: a bar at the bottom of the window that shows one message at
// a time for its duration. A new message replaces the one shown, so the latest outcome is always the
// one on screen. A shown dialog is a window of its own here: its messages (a refusal of what was typed)
// stand at its bottom, and so do those of the window beneath while it is modal over that window.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;

    // The bar of the window that holds `anyWidget` (created on first use), a dialog's only while it is
    // shown; null without a widget.
    static MessageBar* of(QWidget* anyWidget);

    // The bar a message for `where` stands in now: that of its window, or of a modal dialog over it.
    static MessageBar* shownFor(QWidget* where);

    static void show(QWidget* where, const Message& message);
    static void failure(QWidget* where, const QString& text, int durationMs = kDefaultDurationMs);
    static void success(QWidget* where, const QString& text, int durationMs = kDefaultDurationMs);
    static void missingInput(QWidget* where, const QString& text, int durationMs = kDefaultDurationMs);
    static void guidance(QWidget* where, const QString& text, int durationMs = kDefaultDurationMs);
    static void info(QWidget* where, const QString& text, int durationMs = kDefaultDurationMs);

    static QColor colorFor(MessageTone tone);

    // Keeps `widget` (a log whose last lines matter) clear of its window's bar: while it is shown where
    // the bar would lie, messages stand at the top of the window instead.
    static void keepClear(QWidget* widget);
    // Keeps a column that runs down its window (the sidebar, with its footer at the bottom) beside the
    // bar: while it is shown, the bar spans the rest of the window's width. May be called before the
    // widget is in its final window: the mark is the widget's own, and goes with it.
    static void keepBeside(QWidget* widget);

    // Marks `strip`, an empty band that a screen keeps at its bottom, as where its window's messages
    // stand while it is shown: a message lies over the strip and widens nothing and moves nothing, so a
    // control under the pointer stays where it is when a message comes and goes. A longer message grows
    // upward over the screen, and a widget kept clear that stands over the strip (a floating button)
    // keeps the part of the strip beside it. Gives the strip the height of a one-line message; the mark
    // is the widget's own, and goes with it.
    static void reserveStrip(QWidget* strip);
    // Whether `widget` holds a reserved strip among its children.
    static bool holdsStrip(const QWidget* widget);
    // The height of a one-line message: what a reserved strip takes.
    static int oneLineHeight(const QWidget* any);

    void showMessage(const Message& message);
    void dismiss();

    // The message on screen (or last shown), for the window and for tests.
    const Message& current() const { return m_current; }
    QColor currentBackground() const;
    bool isShowing() const;

signals:
    void messageShown(const QString& text);
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MessageBar(QWidget* window);
    void place();
    // Moves the window's content off the bar's strip at `edge` (none: gives the strip back).
    void giveRoom(Qt::Edges edge, int height);
    // The dialog the bar stands in is closing: the message shown ends, or goes on in the window beneath.
    void passOnFrom(QDialog* dialog);

    Message m_current;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_action = nullptr;
    QTimer* m_timer = nullptr;
    QList<QPointer<QWidget>> m_keptClear;
    QMargins m_room;  // what the bar added to its window's contents margins
    bool m_fromBeneath = false;  // the message shown was raised for the window under this dialog
    std::optional<Message> m_passedOn;  // what goes on in the window beneath once the dialog has finished
    int compactHeight(int width) const;
};
