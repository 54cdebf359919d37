#include "ui/widgets/material_color_picker.h"

#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/flow_layout.h"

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
        markFieldButton(this);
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
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        if (isChecked()) {
            const bool light = qGray(m_color.rgb()) > 160;
            const QColor mark = light ? QColor(0x22, 0x22, 0x22) : Qt::white;
            p.setPen(QPen(mark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = QRectF(rect()).center();
            QPainterPath tick;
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

QList<QColor> shadesOf(std::initializer_list<QRgb> rgbs) {
    QList<QColor> out;
    for (QRgb v : rgbs)
        out.append(QColor::fromRgb(0xFF000000u | v));
    return out;
}

}  // namespace

const QList<MaterialColorPicker::Swatch>& MaterialColorPicker::palette() {
    static const QList<Swatch> swatches = [] {
        const QList<QList<QColor>> all{
            shadesOf({0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C}),
            shadesOf({0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F}),
            shadesOf({0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C}),
            shadesOf({0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92}),
            shadesOf({0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E}),
            shadesOf({0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1}),
            shadesOf({0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B}),
            shadesOf({0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064}),
            shadesOf({0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40}),
            shadesOf({0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20}),
            shadesOf({0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E}),
            shadesOf({0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717}),
            shadesOf({0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17}),
            shadesOf({0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00}),
            shadesOf({0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100}),
            shadesOf({0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C}),
            shadesOf({0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723}),
            shadesOf({0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242, 0x212121}),
            shadesOf({0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238}),
        };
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
    m_color = current.toRgb();
    m_color.setAlpha(255);
    m_primary = 5;  // blue, unless the colour is one of the palette's
    bool inPalette = false;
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
