/*
 * A colour picker of round swatches. The top row holds one primary per theme shade list, and below
 * it a row holds the shades of the current primary. Every click sets the colour through setColor,
 * which stores it opaque and re-ticks the swatches through refreshChecks, and then emits
 * colorChanged. A primary's click first calls choosePrimary, which rebuilds the shade row. A
 * starting colour found in no list gets a swatch of its own ahead of the primaries.
 */
#include "ui/widgets/material_color_picker.h"

#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/flow_layout.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A round swatch, ringed and checked when it is the colour in use.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(const QColor& color, QWidget* parent) : QAbstractButton(parent), m_color(color) {
        setCheckable(true);
        markChoiceButton(this);
        // A fixed square keeps the drawn ellipse round.
        setFixedSize(MaterialColorPicker::kSwatchSize, MaterialColorPicker::kSwatchSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(color.name());
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(m_color);
        // Inset by 1 so the 1px outline is not cut at the widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The focus ring is drawn by hand, 2px wide and 2px inside the edge, in the palette's
        // highlight colour.
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        if (isChecked()) {
            // A gray level above 160 counts as light and gets a dark tick, otherwise the tick is
            // white; a white swatch, gray 255, gets the dark one.
            const bool light = qGray(m_color.rgb()) > 160;
            const QColor mark = light ? QColor(0x22, 0x22, 0x22) : Qt::white;
            p.setPen(QPen(mark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = QRectF(rect()).center();
            QPainterPath tick;
            // The tick's points are offsets from the centre, 17px wide and 12px tall in all.
            tick.moveTo(c.x() - 8, c.y());
            tick.lineTo(c.x() - 2, c.y() + 6);
            tick.lineTo(c.x() + 9, c.y() - 6);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    }

private:
    QColor m_color;
};

}  // namespace

const QList<MaterialColorPicker::Swatch>& MaterialColorPicker::palette() {
    // Built once, on the first call, from the theme's shade lists; each primary is its list's
    // shade at index 5, so every list must hold at least six shades.
    static const QList<Swatch> swatches = [] {
        const QList<QList<QColor>>& all = theme::materialShades();
        QList<Swatch> out;
        for (const QList<QColor>& shades : all)
            out.append(Swatch{shades.at(5), shades});
        return out;
    }();
    return swatches;
}

MaterialColorPicker::MaterialColorPicker(const QColor& current, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("materialColorPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSwatchSpacing * 2);

    const QList<Swatch>& swatches = palette();
    // Kept in RGB form with full alpha, the same form setColor stores, so matching against the
    // shades compares like with like.
    m_color = current.toRgb();
    m_color.setAlpha(255);
    m_primary = 5;  // blue, unless the colour is one of the palette's
    bool inPalette = false;
    // There is no break, so a colour found in several lists takes the last of them as its primary.
    for (int i = 0; i < swatches.size(); ++i) {
        if (swatches.at(i).shades.contains(m_color)) {
            m_primary = i;
            inPalette = true;
        }
    }

    auto* primaries = new QWidget(this);
    auto* flow = new FlowLayout(primaries, kSwatchSpacing);
    // A starting colour outside the palette (a dialog's own default, a converted school's colour) gets a
    // swatch of its own before the primaries, so that the colour the dialog will store is the one ticked
    // and can be chosen again.
    if (!inPalette && m_color.isValid()) {
        // Captured by value, so the button still offers this colour after m_color changes.
        const QColor own = m_color;
        m_ownButton = makeSwatch(own, primaries);
        m_ownButton->setObjectName(QStringLiteral("ownColor"));
        connect(m_ownButton, &QAbstractButton::clicked, this, [this, own] {
            setColor(own);
            emit colorChanged(m_color);
        });
        flow->addWidget(m_ownButton);
    }
    for (int i = 0; i < swatches.size(); ++i) {
        QAbstractButton* b = makeSwatch(swatches.at(i).primary, primaries);
        b->setObjectName(QStringLiteral("primary%1").arg(i));
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            // choosePrimary runs first, so the tick set by setColor falls on the shade row rebuilt
            // for this primary.
            choosePrimary(i);
            setColor(palette().at(i).primary);
            emit colorChanged(m_color);
        });
        flow->addWidget(b);
        m_primaryButtons.append(b);
    }
    column->addWidget(primaries);

    m_shadeRow = new QWidget(this);
    auto* shadeFlow = new FlowLayout(m_shadeRow, kSwatchSpacing);
    // rebuildShades gets this layout back through m_shadeRow->layout(), so the variable goes
    // unused here.
    Q_UNUSED(shadeFlow);
    column->addWidget(m_shadeRow);

    rebuildShades();
    refreshChecks();
}

QAbstractButton* MaterialColorPicker::makeSwatch(const QColor& color, QWidget* parent) {
    return new SwatchButton(color, parent);
}

void MaterialColorPicker::choosePrimary(int index) {
    if (index == m_primary)
        return;
    m_primary = index;
    rebuildShades();
}

void MaterialColorPicker::rebuildShades() {
    // The old shade buttons are deleted outright; Qt takes a deleted widget out of its layout, so
    // the row then holds only the new ones.
    qDeleteAll(m_shadeButtons);
    m_shadeButtons.clear();
    auto* flow = static_cast<FlowLayout*>(m_shadeRow->layout());
    const Swatch& swatch = palette().at(m_primary);
    for (int i = 0; i < swatch.shades.size(); ++i) {
        const QColor shade = swatch.shades.at(i);
        QAbstractButton* b = makeSwatch(shade, m_shadeRow);
        b->setObjectName(QStringLiteral("shade%1").arg(i));
        connect(b, &QAbstractButton::clicked, this, [this, shade] {
            setColor(shade);
            emit colorChanged(m_color);
        });
        flow->addWidget(b);
        // Shown explicitly, because a widget added to a parent that is already visible stays
        // hidden until it is shown.
        b->show();
        m_shadeButtons.append(b);
    }
    refreshChecks();
}

void MaterialColorPicker::setColor(const QColor& color) {
    QColor c = color.toRgb();
    c.setAlpha(255);
    m_color = c;
    refreshChecks();
}

void MaterialColorPicker::refreshChecks() {
    // A colour outside the palette ticks no palette swatch (only its own, when it is the starting one):
    // the tick never stands on a colour other than the one that will be stored.
    const bool inPalette = palette().at(m_primary).shades.contains(m_color);
    for (int i = 0; i < m_primaryButtons.size(); ++i)
        m_primaryButtons.at(i)->setChecked(inPalette && i == m_primary);
    for (QAbstractButton* b : m_shadeButtons)
        b->setChecked(static_cast<SwatchButton*>(b)->color() == m_color);
    if (m_ownButton)
        m_ownButton->setChecked(static_cast<SwatchButton*>(m_ownButton)->color() == m_color);
}
