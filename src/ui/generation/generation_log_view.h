#pragma once

#include <QFrame>
#include <QStringList>

class QListView;
class QStringListModel;
class QPropertyAnimation;

// The operations log of the generation screen: a header bar and a console-like list of lines, light
// green monospaced type on a dark panel. A list view draws only the lines in sight, so a long log
// costs little while scrolling.
class GenerationLogView : public QFrame {
    Q_OBJECT
public:
    explicit GenerationLogView(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    void clear();
    QStringList lines() const;
    // Whether the list is on screen, so that a scroll has something to move.
    bool hasView() const;
    // Moves the list to its last line over 300 ms, easing out.
    void animateToEnd();

    QListView* listView() const { return m_list; }

private:
    QListView* m_list;
    QStringListModel* m_model;
    QPropertyAnimation* m_scroll;
};
