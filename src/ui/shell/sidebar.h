#pragma once

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class QWidget;

// The sidebar's state: which entry is selected and whether the labels are shown. Every selection,
// also of the entry already selected, is reported, so that listeners see each user choice.
class SidebarController : public QObject {
    Q_OBJECT
public:
    explicit SidebarController(int selectedIndex, bool extended, QObject* parent = nullptr);

    int selectedIndex() const { return m_selected; }
    bool isExtended() const { return m_extended; }

    void selectIndex(int index);
    void setExtended(bool extended);

signals:
    void selectionChanged(int index);
    void extendedChanged(bool extended);

private:
    int m_selected;
    bool m_extended;
};

struct SidebarItem {
    QString label;
    QString icon;  // a Material Symbols name
};

// A collapsible column on the primary colour: a head icon, the entries, a footer and the collapse
// toggle. 70 wide collapsed, 220 extended. It shows the controller's state and reports clicks to it.
class Sidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 70;
    static constexpr int kExtendedWidth = 220;
    static constexpr int kAnimationMs = 300;

    Sidebar(SidebarController* controller, const QList<SidebarItem>& items, QWidget* parent = nullptr);

    // A footer for each state; the sidebar shows the one that fits. Ownership passes to the sidebar.
    void setFooters(QWidget* extendedFooter, QWidget* collapsedFooter);

    int entryCount() const { return m_entries.size(); }
    QAbstractButton* entryButton(int index) const;
    // Whether the keyboard, not a click, put the focus on the entry.
    bool keyboardOnEntry(int index) const;
    QAbstractButton* toggleButton() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelection(int index);
    void showExtension(bool extended, bool animate);
    void showLabels(bool extended);

    SidebarController* m_controller;
    QList<SidebarItem> m_items;
    QList<QToolButton*> m_entries;
    QPointer<QWidget> m_mouseFocused;  // the entry that took the focus from a click
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_toggle = nullptr;
    QVBoxLayout* m_footerSlot = nullptr;
    QWidget* m_extendedFooter = nullptr;
    QWidget* m_collapsedFooter = nullptr;
    QVariantAnimation* m_widthAnimation = nullptr;
};
