/*
 * Builds a collapsible navigation column that mirrors a SidebarController, which holds the
 * selected index and the extended flag and signals each change. Entry clicks and the toggle only
 * call the controller, and the widget redraws from the controller's signals: it re-checks the
 * entries and animates its fixed width between the collapsed and extended sizes. When widening,
 * the labels and the matching footer switch only after the width animation ends; when collapsing,
 * they switch at once. An event filter on each entry scrolls the entry into view when it gains
 * focus, and records whether a click gave that focus.
 */
#include "ui/shell/sidebar.h"

#include "ui/theme/theme.h"
#include "ui/widgets/focus_order.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

SidebarController::SidebarController(int selectedIndex, bool extended, QObject* parent)
    : QObject(parent)
    , m_selected(selectedIndex)
    , m_extended(extended)
{
}

// The index is stored as given. In the Sidebar, an index that matches no entry leaves every entry
// unchecked.
void SidebarController::selectIndex(int index)
{
    m_selected = index;
    emit selectionChanged(index);
}

void SidebarController::setExtended(bool extended)
{
    // The early return keeps extendedChanged from firing, and the width animation from restarting,
    // when the state does not change.
    if (m_extended == extended)
        return;
    m_extended = extended;
    emit extendedChanged(extended);
}

namespace {

// The entries and the toggle share this style. Its :checked rule is what marks the selected entry,
// so the checked flag that showSelection sets is the visible selection.
const QString kEntryStyle = QStringLiteral(
    "QToolButton { color: white; background: transparent; border: none; border-radius: 10px;"
    "  padding: 6px 10px; font-size: 14px; text-align: right; }"
    "QToolButton:hover { background: rgba(255, 255, 255, 0.10); }"
    "QToolButton:checked { background: rgba(255, 255, 255, 0.22); font-weight: bold; }");

}  // namespace

Sidebar::Sidebar(SidebarController* controller, const QList<SidebarItem>& items, QWidget* parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_items(items)
{
    setObjectName(QStringLiteral("sidebar"));
    // Lets the style sheet's background rule paint this frame.
    setAttribute(Qt::WA_StyledBackground, true);
    // The id selector matches only this frame, because its object name is "sidebar", so the child
    // widgets keep their own backgrounds.
    setStyleSheet(QStringLiteral("#sidebar { background: %1; }").arg(theme::primary().name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 14, 8, 8);
    column->setSpacing(6);

    auto* head = new QLabel(this);
    head->setObjectName(QStringLiteral("sidebarHead"));
    head->setPixmap(theme::icon(QStringLiteral("school"), Qt::white, 36).pixmap(36, 36));
    head->setAlignment(Qt::AlignCenter);
    head->setFixedHeight(48);
    column->addWidget(head);

    // The entries scroll when the window is too low for all of them.
    auto* scroll = m_scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.30); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    // Room round the entries for the focus frame, which stands outside the entry the keyboard reached.
    const int frameH = style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    const int frameV = style()->pixelMetric(QStyle::PM_FocusFrameVMargin);
    entries->setContentsMargins(frameH, frameV, frameH, frameV);
    entries->setSpacing(2);
    // Index i ties together m_items[i], m_entries[i], the object name and the index captured by
    // the click handler.
    for (int i = 0; i < m_items.size(); ++i) {
        auto* b = new QToolButton(list);
        b->setObjectName(QStringLiteral("sidebarEntry%1").arg(i));
        b->setIcon(theme::icon(m_items[i].icon, Qt::white, 22));
        b->setIconSize(QSize(22, 22));
        b->setCheckable(true);
        // Checking is left entirely to showSelection, not to Qt's exclusive grouping.
        b->setAutoExclusive(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFixedHeight(34);
        b->setStyleSheet(kEntryStyle);
        b->setToolTip(m_items[i].label);
        b->installEventFilter(this);  // an entry taking keyboard focus is scrolled into view
        // A click takes the focus too, so the keyboard's frame never stays on an entry the mouse left.
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QToolButton::clicked, this, [this, i] {
            // The button toggles itself; the controller's answer decides what is shown as selected.
            m_controller->selectIndex(i);
            // selectIndex already emits selectionChanged, which is connected to showSelection.
            // This direct call applies the same state again, so a click on the checked entry,
            // which unchecks it, ends with the entry checked.
            showSelection(m_controller->selectedIndex());
        });
        entries->addWidget(b);
        m_entries << b;
    }
    // The stretch keeps the entries packed at the top when the column has spare height.
    entries->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // The slot stays empty until setFooters fills it.
    m_footerSlot = new QVBoxLayout;
    m_footerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_footerSlot);

    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setIconSize(QSize(24, 24));
    m_toggle->setStyleSheet(kEntryStyle);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The toggle only flips the controller. The resulting extendedChanged signal starts the
    // animated showExtension.
    connect(m_toggle, &QToolButton::clicked, this, [this] { m_controller->setExtended(!m_controller->isExtended()); });
    column->addWidget(m_toggle);

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setDuration(kAnimationMs);
    m_widthAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step fixes the width, so the parent layout reflows frame by frame, for
    // example from 70 up to 220 over 300 ms.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedWidth(v.toInt()); });
    connect(m_widthAnimation, &QVariantAnimation::finished, this, [this] {
        // Labels appear once there is room for them, so that they never show clipped.
        if (m_controller->isExtended())
            showLabels(true);
    });

    // The signals are connected before the first display, so every later controller change reaches
    // the widget.
    connect(m_controller, &SidebarController::selectionChanged, this, &Sidebar::showSelection);
    connect(m_controller, &SidebarController::extendedChanged, this, [this](bool e) { showExtension(e, true); });
    showSelection(m_controller->selectedIndex());
    // The first display is not animated. A controller built extended gives a width of 220 at once,
    // with the labels shown.
    showExtension(m_controller->isExtended(), false);
}

// Only non-null footers are added. Both sit in the slot, and showLabels decides which one is
// visible.
void Sidebar::setFooters(QWidget* extendedFooter, QWidget* collapsedFooter)
{
    m_extendedFooter = extendedFooter;
    m_collapsedFooter = collapsedFooter;
    for (QWidget* w : {extendedFooter, collapsedFooter})
        if (w)
            m_footerSlot->addWidget(w);
    // The footers are made after the collapse button under them: Tab follows the column instead.
    orderTabsByLayout(this);
    // While a widening animation runs, labels and footers stay collapsed; the animation's finished
    // handler shows them later.
    showLabels(m_controller->isExtended() && m_widthAnimation->state() != QAbstractAnimation::Running);
}

QAbstractButton* Sidebar::entryButton(int index) const
{
    // Gives nullptr for any index outside 0 to entryCount() - 1, for example -1 or entryCount().
    return index >= 0 && index < m_entries.size() ? m_entries[index] : nullptr;
}

bool Sidebar::keyboardOnEntry(int index) const
{
    QAbstractButton* entry = entryButton(index);
    // m_mouseFocused is set by eventFilter. An entry focused by a click therefore gives false even
    // while it has the focus.
    return entry && entry->hasFocus() && entry != m_mouseFocused;
}

QAbstractButton* Sidebar::toggleButton() const
{
    return m_toggle;
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only to FocusIn on the sidebar's own entries; other watched objects and events pass
    // through untouched.
    if (event->type() == QEvent::FocusIn)
        if (auto* entry = qobject_cast<QToolButton*>(watched); entry && m_entries.contains(entry)) {
            // Any reason other than a mouse click, Tab for instance, clears the record. A later
            // keyboard focus on the same entry then counts as keyboard.
            m_mouseFocused = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason ? entry : nullptr;
            // With its focus frame.
            m_scroll->ensureWidgetVisible(entry, 0, style()->pixelMetric(QStyle::PM_FocusFrameVMargin));
        }
    // Every event is passed on, so the filter never consumes an entry's events.
    return QFrame::eventFilter(watched, event);
}

void Sidebar::showSelection(int index)
{
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries[i]->setChecked(i == index);
}

void Sidebar::showExtension(bool extended, bool animate)
{
    // The width to reach: 220 when extended, 70 when collapsed.
    const int target = extended ? kExtendedWidth : kCollapsedWidth;
    QIcon toggleIcon = theme::icon(extended ? QStringLiteral("menu_open") : QStringLiteral("menu"), Qt::white, 24);
    if (isRightToLeft() && !toggleIcon.isNull())  // the arrow points to the edge the sidebar folds into
        toggleIcon = QIcon(QPixmap::fromImage(toggleIcon.pixmap(24, 24).toImage().mirrored(true, false)));
    m_toggle->setIcon(toggleIcon);
    m_toggle->setToolTip(extended ? QStringLiteral("طي القائمة") : QStringLiteral("توسيع القائمة"));
    // Collapsing hides the labels before the width shrinks, so no text is squeezed during the
    // animation.
    if (!extended)
        showLabels(false);
    if (!animate) {
        // A running animation is stopped first; otherwise its next valueChanged would overwrite
        // the width set here.
        m_widthAnimation->stop();
        setFixedWidth(target);
        showLabels(extended);
        return;
    }
    m_widthAnimation->stop();
    // Starting from the current width lets a reversal midway continue smoothly, for example from
    // 150 back to 70, without jumping.
    m_widthAnimation->setStartValue(width());
    m_widthAnimation->setEndValue(target);
    m_widthAnimation->start();
}

void Sidebar::showLabels(bool extended)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        QToolButton* b = m_entries[i];
        b->setToolButtonStyle(extended ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        b->setText(extended ? m_items[i].label : QString());
    }
    // The toggle stays icon-only in both states.
    m_toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Footers are optional, and a null one is skipped.
    if (m_extendedFooter)
        m_extendedFooter->setVisible(extended);
    if (m_collapsedFooter)
        m_collapsedFooter->setVisible(!extended);
}
