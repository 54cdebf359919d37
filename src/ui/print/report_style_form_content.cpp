/*
 * Builds the report style form and keeps its drop-downs in step with one ReportStyle. The
 * constructor builds the title, header, table and footer sections, then showStyle selects the
 * stored values. A user pick goes through pick(), or through the cell height handler, which hand a
 * changed copy to the change handler without altering m_style. Only a later setStyle changes what
 * the form holds and shows. Drop-downs are found again through m_sections by section key, and
 * showStyle blocks their signals so programmatic selection reports nothing.
 */
#include "ui/print/report_style_form_content.h"

#include "ui/print/report_style_constants.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The 16 by 16 pixmap starts transparent; drawRect(0, 0, 15, 15) with a one-pixel pen covers
// pixels 0 to 15, so the grey outline fits exactly inside the icon.
QIcon swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(theme::grey400());
    painter.setBrush(color);
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

// Each item carries the number both as text and as int data; pick() and the cell height handler
// read the data, not the text.
QComboBox* sizeCombo() {
    auto* combo = new QComboBox;
    for (int size : ReportStyleConstants::reportSizeChoices())
        combo->addItem(QString::number(size), size);
    combo->setFixedWidth(84);
    return combo;
}

// Stacks a small muted caption above the drop-down with no outer margins, so the three columns of
// a section line up.
QWidget* labelled(const QString& label, QComboBox* combo) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()) + QStringLiteral(" font-size: 9pt;"));
    column->addWidget(caption);
    column->addWidget(combo);
    return box;
}

}  // namespace

ReportStyleFormContent::ReportStyleFormContent(const ReportStyle& style, ChangeHandler onChanged, QWidget* parent)
    : QWidget(parent), m_style(style), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("reportStyleForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The sections are built before showStyle runs, because showStyle looks up all four keys and
    // the cell height drop-down, which only the table section creates.
    column->addWidget(buildSection(QStringLiteral("title"), QStringLiteral("عنوان التقرير"), QStringLiteral("title"), false));
    column->addWidget(buildSection(QStringLiteral("header"), QStringLiteral("عنوان الجدول (الهيدر)"),
                                   QStringLiteral("table_rows"), false));
    column->addWidget(buildSection(QStringLiteral("table"), QStringLiteral("الجدول"), QStringLiteral("table_chart"), true));
    column->addWidget(buildSection(QStringLiteral("footer"), QStringLiteral("ذيل التقرير"),
                                   QStringLiteral("call_to_action"), false));
    showStyle();
}

QWidget* ReportStyleFormContent::buildSection(const QString& key, const QString& title, const QString& icon,
                                              bool withCellHeight) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("styleSection_") + key);
    // The selector names the frame by its object name so the border and background apply to this
    // frame and not to the child widgets inside it.
    box->setStyleSheet(QStringLiteral("#styleSection_%1 { border: 1px solid %2; border-radius: 10px; background: %3; }")
                           .arg(key, theme::css(theme::colors::cardBorder()), theme::css(theme::colors::sectionGround())));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(theme::icon(icon, theme::primary(), 20).pixmap(20, 20));
    auto* titleLabel = new QLabel(title);
    QFont f = titleLabel->font();
    f.setBold(true);
    titleLabel->setFont(f);
    head->addWidget(iconLabel);
    head->addWidget(titleLabel, 1);
    column->addLayout(head);

    Section section;
    section.font = new QComboBox;
    for (const ReportStyleConstants::Choice& c : ReportStyleConstants::reportFontChoices())
        section.font->addItem(c.label, c.value);
    section.color = new QComboBox;
    for (const ReportStyleConstants::Choice& c : ReportStyleConstants::reportColorChoices())
        section.color->addItem(swatch(ReportStyleConstants::colorFromHex(c.value)), c.label, c.value);
    section.size = sizeCombo();
    const QList<std::pair<QComboBox*, QString>> fields{{section.font, QStringLiteral("font")},
                                                       {section.color, QStringLiteral("color")},
                                                       {section.size, QStringLiteral("size")}};
    for (const auto& entry : fields) {
        QComboBox* combo = entry.first;
        const QString fieldName = entry.second;
        combo->setObjectName(key + QLatin1Char('_') + fieldName);
        // QComboBox::activated fires only on a user choice, never on setCurrentIndex, so
        // showStyle's programmatic selection does not reach pick(). key, fieldName and combo are
        // captured by value, so each handler keeps its own section and field.
        connect(combo, &QComboBox::activated, this, [this, key, fieldName, combo](int index) {
            if (index >= 0)
                pick(key, fieldName, combo->itemData(index));
        });
    }
    auto* row = new QHBoxLayout;
    row->addWidget(labelled(QStringLiteral("الخط"), section.font), 1);
    row->addWidget(labelled(QStringLiteral("لون الخط"), section.color), 1);
    row->addWidget(labelled(QStringLiteral("الحجم"), section.size));
    column->addLayout(row);

    if (withCellHeight) {
        m_cellHeight = sizeCombo();
        m_cellHeight->setObjectName(QStringLiteral("cellHeight"));
        // The cell height writes only that one field of the changes; the int comes from the item
        // data, so index 9 gives 10.
        connect(m_cellHeight, &QComboBox::activated, this, [this](int index) {
            if (index < 0)
                return;
            ReportStyle::Changes changes;
            changes.cellHeight = m_cellHeight->itemData(index).toInt();
            m_onChanged(m_style.copyWith(changes));
        });
        auto* heightRow = new QHBoxLayout;
        heightRow->addWidget(new QLabel(QStringLiteral("ارتفاع الخلية:")));
        heightRow->addWidget(m_cellHeight);
        heightRow->addWidget(new QLabel(QStringLiteral("بالنقاط")));
        heightRow->addStretch();
        column->addLayout(heightRow);
    }
    // Stored by key for dropDown() and showStyle(); the frame returned is owned by whatever layout
    // the caller puts it in.
    m_sections.insert(key, section);
    return box;
}

void ReportStyleFormContent::pick(const QString& section, const QString& field, const QVariant& value) {
    // The table's drop-downs change only their own field; the other sections write all three of theirs,
    // the two not picked with the values the style holds.
    ReportStyle::Changes c;
    const ReportStyle& s = m_style;
    const bool font = field == QLatin1String("font");
    const bool color = field == QLatin1String("color");
    const bool size = field == QLatin1String("size");
    if (section == QLatin1String("table")) {
        if (font)
            c.tableFont = value.toString();
        if (color)
            c.tableColor = value.toString();
        if (size)
            c.tableSize = value.toInt();
    } else if (section == QLatin1String("title")) {
        c.titleFont = font ? value.toString() : s.titleFont;
        c.titleColor = color ? value.toString() : s.titleColor;
        c.titleSize = size ? value.toInt() : s.titleSize;
    } else if (section == QLatin1String("header")) {
        c.headerFont = font ? value.toString() : s.headerFont;
        c.headerColor = color ? value.toString() : s.headerColor;
        c.headerSize = size ? value.toInt() : s.headerSize;
    } else {
        c.footerFont = font ? value.toString() : s.footerFont;
        c.footerColor = color ? value.toString() : s.footerColor;
        c.footerSize = size ? value.toInt() : s.footerSize;
    }
    // m_style itself stays as it was; the form shows the change only when setStyle passes it back.
    m_onChanged(m_style.copyWith(c));
}

// Replaces the held style and reselects every drop-down; the change handler is not called.
void ReportStyleFormContent::setStyle(const ReportStyle& style) {
    m_style = style;
    showStyle();
}

int ReportStyleFormContent::fontIndexFor(const QString& family) {
    const auto& choices = ReportStyleConstants::reportFontChoices();
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (choices.at(i).value == family)
            return int(i);
    // A family not in the list shows the first font choice; the stored value stays as it is until
    // the user picks.
    return 0;
}

int ReportStyleFormContent::colorIndexFor(const QString& color) {
    const auto& choices = ReportStyleConstants::reportColorChoices();
    // If the stored colour is unknown, the index of the black entry is used; should no entry be
    // black, index 0 is used.
    int black = 0;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (choices.at(i).value == color)
            return int(i);
        if (choices.at(i).value == QColor(Qt::black).name())
            black = int(i);
    }
    return black;
}

int ReportStyleFormContent::sizeIndexFor(int size, int fallback) {
    // Worked example: size 12 gives index 11; size 0 or 50 with fallback 14 gives index 13, the
    // entry showing 14. The fallback is expected to lie between 1 and 40 itself.
    return (size >= 1 && size <= 40 ? size : fallback) - 1;
}

QComboBox* ReportStyleFormContent::dropDown(const QString& section, const QString& field) const {
    // An unknown section yields a Section whose three pointers are null; any field name other than
    // font or color returns the size drop-down.
    const Section s = m_sections.value(section);
    if (field == QLatin1String("font"))
        return s.font;
    if (field == QLatin1String("color"))
        return s.color;
    return s.size;
}

void ReportStyleFormContent::showStyle() {
    struct Shown {
        QString key;
        QString font;
        QString color;
        int size;
    };
    const QList<Shown> shown{{QStringLiteral("title"), m_style.titleFont, m_style.titleColor, m_style.titleSize},
                             {QStringLiteral("header"), m_style.headerFont, m_style.headerColor, m_style.headerSize},
                             {QStringLiteral("table"), m_style.tableFont, m_style.tableColor, m_style.tableSize},
                             {QStringLiteral("footer"), m_style.footerFont, m_style.footerColor, m_style.footerSize}};
    for (const Shown& s : shown) {
        const Section section = m_sections.value(s.key);
        // Signal blockers keep the selection changes below from notifying other listeners; they
        // release at the end of each loop pass.
        const QSignalBlocker b1(section.font), b2(section.color), b3(section.size);
        section.font->setCurrentIndex(fontIndexFor(s.font));
        section.color->setCurrentIndex(colorIndexFor(s.color));
        // Text sizes fall back to 14 and the cell height to 25 when the stored value lies outside
        // 1 to 40.
        section.size->setCurrentIndex(sizeIndexFor(s.size, 14));
    }
    const QSignalBlocker b(m_cellHeight);
    m_cellHeight->setCurrentIndex(sizeIndexFor(m_style.cellHeight, 25));
}
