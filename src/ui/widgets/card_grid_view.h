#pragma once

#include "ui/theme/palette.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QDrag;
class QTimer;
class QVariantAnimation;

// How the grid draws one card.
struct CardPaintState {
    bool rowMode = false;   // one card per line
    bool ghost = false;     // the copy under the pointer during a drag: controls drawn disabled
    bool faded = false;     // the dragged card in its own place
    double hover = 0;       // 0..1: the drop frame fading in over an accepting card
    QString pressedButton;  // the button held down, if any
    int shift = 0;          // rows: how far the card is moved down to open the drop place above it
};

// One button drawn on a card: its name (what buttonClicked reports) and where it is.
struct CardButton {
    QString name;
    QRect rect;
};

// What a screen gives the card grid: how to paint a card and where its buttons are.
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    virtual void paintCard(QPainter* painter, const QRect& rect, const QModelIndex& index,
                           const CardPaintState& state) const = 0;
    // The card's buttons in reading order (from the right in a right-to-left card), in view coordinates
    // for the card drawn in `rect`: the keyboard reaches them in this order.
    virtual QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool rowMode) const = 0;
    // The name of the card's button at `pos` (view coordinates), or an empty text; by default the button
    // of buttons() that holds `pos`.
    virtual QString buttonAt(const QRect& rect, const QModelIndex& index, const QPoint& pos, bool rowMode) const;

    // The tooltip of a card's button, by the name buttonAt gives it; none by default.
    virtual QString buttonToolTip(const QString& button) const {
        Q_UNUSED(button);
        return {};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A pointer resting on a card's button shows the button's tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The one reorderable card grid of the list screens: a QListView over the screen's model, laid out as a
// responsive grid of tiles (computeResponsiveGrid with the screen's numbers) or as one card per line.
// A press held for 500 ms starts a drag that carries ids; the dragged card stays in place faded; a card
// under an acceptable payload gets a blue frame that fades in; a drop emits `cardsDropped`. The view
// changes no order itself: the screen writes it and refreshes its model.
// By keyboard, Tab steps through the cards' buttons in reading order (card by card) before it leaves the
// grid, Shift+Tab back; the button reached has a focus ring, and Space or Enter presses it.
class CardGridView : public QListView {
    Q_OBJECT
public:
    enum class Mode { Grid, Rows };
    struct Numbers {
        int maxColumns = 4;
        int tileHeight = 200;
        int minTileWidth = 240;
        int padding = 20;
        int spacing = 15;
        int rowHeight = 100;  // a card of the row mode
        // The drop frame over an accepting card, and how the dragged card shows in its place.
        int frameWidth = 3;
        int frameRadius = 12;
        int hoverFadeMs = 200;
        double fadedOpacity = 0.3;
        bool frameGround = true;  // a light blue wash under the frame
    };
    static constexpr int longPressMs = 500;
    static constexpr char mimeType[] = "application/x-tavro-card-ids";

    explicit CardGridView(QWidget* parent = nullptr);

    void setNumbers(const Numbers& numbers);
    const Numbers& numbers() const { return m_numbers; }
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setCardDelegate(CardDelegate* delegate);
    CardDelegate* cardDelegate() const { return m_delegate; }
    // The model role that holds a card's id (Qt::UserRole unless set).
    void setIdRole(int role) { m_idRole = role; }
    int idRole() const { return m_idRole; }
    // The ids a drag from `pressed` carries; by default the pressed card's own id.
    void setPayload(std::function<QStringList(const QModelIndex& pressed)> payload) { m_payload = std::move(payload); }
    // Whether `target` takes `payload`; by default any card whose id is not in it.
    void setAcceptRule(std::function<bool(const QStringList& payload, const QModelIndex& target)> rule) {
        m_accept = std::move(rule);
    }
    // Runs a prepared drag; by default QDrag::exec with the move action (tests record it instead).
    void setDragRunner(std::function<void(QDrag*)> runner) { m_runner = std::move(runner); }

    // The row mode's drop line.
    void setAccentColor(const QColor& color) { m_accent = color; }

    // The size of one tile (grid) or line (rows) for the current width.
    QSize tileSize() const;
    // Where the card of `index` is drawn: its cell less the gap to the next card, moved down in the
    // rows while the drop place is open above it.
    QRect cardRectOf(const QModelIndex& index) const;
    // The height of the drop place the rows open at the hovered row during a drag: the accent line of
    // 4 and the gap under it.
    int dropPlaceHeight() const { return m_numbers.spacing + 4; }
    // The card under an acceptable drag, and its frame's fade (0..1).
    QModelIndex hoverTarget() const { return m_hoverTarget; }
    double hoverProgress() const { return m_hoverProgress; }
    QModelIndex dragSource() const { return m_dragSource; }
    bool accepts(const QStringList& payload, const QModelIndex& target) const;
    // The drawing state of a card, for the delegate.
    CardPaintState paintStateFor(const QModelIndex& index) const;
    // A ghost image of the card for the drag, as wide as a tile.
    QPixmap ghostPixmap(const QModelIndex& index) const;

    static QStringList idsOf(const QMimeData* mime);

    // Where the button `name` of the card of `index` is drawn, in the viewport (empty when it has none):
    // a menu the button opens drops from it.
    QRect buttonRect(const QModelIndex& index, const QString& name) const;
    // The button the keyboard is on: its card and name (an invalid index and an empty name when none).
    QModelIndex keyButtonIndex() const;
    QString keyButton() const { return keyButtonIndex().isValid() ? m_keyButton : QString(); }

signals:
    void cardsDropped(const QStringList& ids, const QModelIndex& target);
    void buttonClicked(const QString& button, const QModelIndex& index);
    void dragStarted(const QStringList& ids);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A quick second press is a press like any other (a button tapped twice, a hold after a tap).
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The buttons of the card at `row` as drawn now.
    QList<CardButton> buttonsOf(int row) const;
    // Puts the keyboard on button `button` of the card at `row` (none with row -1), scrolled into view.
    void setKeyButton(int row, int button);
    // Moves the keyboard one button on or back through the cards; false past the first or last.
    bool stepKeyButton(bool next);
    void relayout();
    void startCardDrag();
    // The card under `pos` during a drag; in the rows the cards below the drop place are found where
    // they are drawn, moved down.
    QModelIndex dropIndexAt(const QPoint& pos) const;
    int shiftOf(const QModelIndex& index) const;
    void setHoverTarget(const QModelIndex& index);
    void cancelPress();

    Numbers m_numbers;
    Mode m_mode = Mode::Grid;
    CardDelegate* m_delegate = nullptr;
    int m_idRole = Qt::UserRole;
    std::function<QStringList(const QModelIndex&)> m_payload;
    std::function<bool(const QStringList&, const QModelIndex&)> m_accept;
    std::function<void(QDrag*)> m_runner;

    QTimer* m_longPress;
    QVariantAnimation* m_hoverFade;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    QString m_pressedButton;
    QPersistentModelIndex m_dragSource;
    QPersistentModelIndex m_hoverTarget;
    double m_hoverProgress = 0;
    QSize m_tile;
    // The keyboard's button by row and name: a refreshed model keeps the place.
    int m_keyRow = -1;
    QString m_keyButton;
    QColor m_accent = theme::primary();
};
