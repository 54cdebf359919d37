#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

// One transparent layer over a timetable screen that draws its floating cards: the hover menu (who is
// in the way of the dragged lesson) and the lesson-info card (what a placed lesson is). It lets the
// pointer through, follows its parent's size, and repaints only the rectangles of cards that change.
// The texts come from the editor state, so the three timetables share it.
class TimetableOverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit TimetableOverlayLayer(QWidget* parent);

    static constexpr int kOffset = 10;     // the card's corner from the given position
    static constexpr int kMaxWidth = 250;

    // `position` in this layer's coordinates; the card stands 10 px right of and below it.
    void showHoverMenu(QPoint position, const QString& label);
    // False when nothing was shown (nothing is repainted then).
    bool hideHoverMenu();
    void showLessonInfo(QPoint position, const QString& subject, const QString& label);
    bool hideLessonInfo();

    // Carry mode's cursor badge: the carried lesson and, when something is in the way, a conflict line;
    // its corner 15 px right of and below `position`.
    void showCursorBadge(QPoint position, const QString& line, const std::optional<QString>& conflict);
    bool hideCursorBadge();
    bool isCursorBadgeShown() const { return m_badge.has_value(); }
    QString cursorBadgeLine() const { return m_badge ? m_badge->title : QString(); }
    QString cursorBadgeConflict() const { return m_badge ? m_badge->label : QString(); }
    QRect cursorBadgeRect() const { return m_badge ? m_badge->rect : QRect(); }

    bool isHoverMenuShown() const { return m_hover.has_value(); }
    bool isLessonInfoShown() const { return m_info.has_value(); }
    QString hoverMenuLabel() const { return m_hover ? m_hover->label : QString(); }
    QString lessonInfoSubject() const { return m_info ? m_info->title : QString(); }
    QString lessonInfoLabel() const { return m_info ? m_info->label : QString(); }
    QRect hoverMenuRect() const { return m_hover ? m_hover->rect : QRect(); }
    QRect lessonInfoRect() const { return m_info ? m_info->rect : QRect(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Card {
        QString title;
        QString label;
        QRect rect;
    };
    QRect place(QPoint position, QSize size) const;
    QSize hoverSize(const QString& label) const;
    QSize infoSize(const QString& title, const QString& label) const;
    QSize badgeSize(const QString& line, const QString& conflict) const;

    std::optional<Card> m_hover;
    std::optional<Card> m_info;
    std::optional<Card> m_badge;  // title: the carried lesson; label: the conflict line or empty
};
