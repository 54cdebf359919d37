#pragma once

#include "data/models/report_style.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QComboBox;

// The form for one report style: title, header, table (with the cell height) and footer, each a font,
// a colour and a size. It keeps no edits of its own: a pick calls `onChanged` with a changed copy of
// the style it shows, and it shows whatever style it is given next (setStyle). A stored value outside
// the choices is shown as the fallback choice and left as it is until the user picks one.
class ReportStyleFormContent : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const ReportStyle&)>;

    ReportStyleFormContent(const ReportStyle& style, ChangeHandler onChanged, QWidget* parent = nullptr);

    void setStyle(const ReportStyle& style);
    const ReportStyle& style() const { return m_style; }

    // The drop-downs by section ("title", "header", "table", "footer") and field ("font", "color",
    // "size"), and the cell height's.
    QComboBox* dropDown(const QString& section, const QString& field) const;
    QComboBox* cellHeightDropDown() const { return m_cellHeight; }

    // The index each drop-down shows for a stored value.
    static int fontIndexFor(const QString& family);
    static int colorIndexFor(const QString& color);
    static int sizeIndexFor(int size, int fallback);

private:
    struct Section {
        QComboBox* font = nullptr;
        QComboBox* color = nullptr;
        QComboBox* size = nullptr;
    };
    QWidget* buildSection(const QString& key, const QString& title, const QString& icon, bool withCellHeight);
    void pick(const QString& section, const QString& field, const QVariant& value);
    void showStyle();

    ReportStyle m_style;
    ChangeHandler m_onChanged;
    QHash<QString, Section> m_sections;
    QComboBox* m_cellHeight = nullptr;
};
