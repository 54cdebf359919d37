#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

// The primary Material colours and their shades (no accent colours): a row of round swatches for the
// primaries and, under it, the shades of the primary in use. A choice is reported at once.
class MaterialColorPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatchSize = 40;
    static constexpr int kSwatchSpacing = 5;

    struct Swatch {
        QColor primary;        // the 500 shade
        QList<QColor> shades;  // 50, 100, …, 900
    };
    static const QList<Swatch>& palette();

    explicit MaterialColorPicker(const QColor& current, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The primary whose shades are shown (index into palette()).
    int primaryIndex() const { return m_primary; }

signals:
    void colorChanged(const QColor& color);

private:
    void choosePrimary(int index);
    void rebuildShades();
    void refreshChecks();
    QAbstractButton* makeSwatch(const QColor& color, QWidget* parent);

    QColor m_color;
    int m_primary = 0;
    QList<QAbstractButton*> m_primaryButtons;
    QList<QAbstractButton*> m_shadeButtons;
    QAbstractButton* m_ownButton = nullptr;  // the starting colour when the palette lacks it
    QWidget* m_shadeRow = nullptr;
    QHBoxLayout* m_shadeLayout = nullptr;
};
