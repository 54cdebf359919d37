#pragma once

// The matrix's two headers, painted like its cells.

#include <QHeaderView>

// The class column: each class's name and its total, painted in two lines.
class ClassHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit ClassHeaderView(QWidget* parent = nullptr) : QHeaderView(Qt::Vertical, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The subjects row: each subject's name on up to two lines, cut with an ellipsis beyond that.
class SubjectHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit SubjectHeaderView(QWidget* parent = nullptr) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
