#include "ui/statistics/statistics_screen.h"
#include "ui/widgets/focus_return.h"
#include "ui/statistics/statistics_look.h"

#include "data/services/school_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/versions_provider.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "logic/statistics/statistics_rules.h"
#include "ui/statistics/snapshot_save_dialog.h"
#include "ui/statistics/statistics_teachers_table.h"
#include "ui/theme/theme.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/stored_text.h"
#include "utils/responsive_grid.h"
#include "ui/widgets/text_direction.h"

#include <QCoroSignal>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace statistics_rules;

namespace {

QString snapshotOf(QWidget* control, const QWidget* page)
{
    for (QWidget* w = control; w && w != page; w = w->parentWidget())
        if (const QVariant id = w->property("snapshotId"); id.isValid())
            return id.toString();
    return {};
}

QList<QWidget*> controlsLike(QWidget* page, const StatisticsFocusSpot& spot)
{
    QList<QWidget*> alike;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (QString::fromLatin1(w->metaObject()->className()) == spot.kind && w->objectName() == spot.name &&
            snapshotOf(w, page) == spot.snapshotId)
            alike << w;
    return alike;
}

std::optional<StatisticsFocusSpot> focusSpotIn(QWidget* page)
{
    QWidget* focused = page ? page->window()->focusWidget() : nullptr;
    // Parked on a card while a button of it is busy: that button keeps the spot.
    if (!focused || !page->isAncestorOf(focused) || focusIsAtRest(page))
        return std::nullopt;
    StatisticsFocusSpot spot{QString::fromLatin1(focused->metaObject()->className()), focused->objectName(),
                   snapshotOf(focused, page)};
    spot.place = controlsLike(page, spot).indexOf(focused);
    return spot;
}

QFrame* card()
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("statisticsCard"));
    frame->setStyleSheet(QStringLiteral(
        "QFrame#statisticsCard { background: white; border: 1px solid %1; border-radius: 12px; }")
        .arg(theme::css(theme::colors::tileBorder())));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(10);
    return frame;
}

using statisticslook::label;

// A copy's name on one line that never asks for more width than the section has: a name longer than its room
// (200 letters without a space, say) ends in "…", and the whole name is its tooltip.
class CopyNameLabel : public QLabel {
public:
    explicit CopyNameLabel(QString name) : m_name(std::move(name))
    {
        setTextFormat(Qt::PlainText);
        setToolTip(textdir::isolated(m_name));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        showElided();
    }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(textdir::isolated(m_name)), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        showElided();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            showElided();
    }

private:
    void showElided()
    {
        const QString whole = textdir::isolated(m_name);
        const int room = width();
        const QString shown = fontMetrics().horizontalAdvance(whole) <= room
                                  ? whole
                                  : textdir::isolated(fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(room - 8, 10)));
        if (text() != shown)
            setText(shown);
    }

    QString m_name;
};

QLabel* iconLabel(const QString& icon, const QColor& color, int size = 24)
{
    auto* l = new QLabel;
    l->setPixmap(theme::icon(icon, color, size).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

// A card's title row: icon, title, then whatever follows (a count, a button).
QHBoxLayout* titleRow(QVBoxLayout* into, const QString& icon, const QString& title)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, theme::primary()));
    row->addWidget(label(title, 2, true));
    row->addStretch(1);
    into->addLayout(row);
    return row;
}

// A name in at most two lines at the width it is given, cut at its end with "…" beyond that; the whole
// name in its tooltip when it is cut.
class TwoLineName : public QLabel {
public:
    explicit TwoLineName(QString name) : m_name(std::move(name))
    {
        setWordWrap(true);
        textdir::setLabelText(this, textdir::isolated(m_name));
    }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        const int inner = std::max(1, width - m.left() - m.right());
        return textHeight(shownAt(inner), inner) + m.top() + m.bottom();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = shownAt(std::max(1, contentsRect().width()));
        setToolTip(shown == m_name ? QString() : textdir::plainToolTip(textdir::isolated(m_name)));
        if (textdir::isolated(shown) != text())
            setText(textdir::isolated(shown));
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            m_shownWidth = -1;
    }

private:
    int textHeight(const QString& text, int width) const
    {
        return fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, textdir::isolated(text)).height();
    }
    // The name as shown `width` wide; kept for the last width asked (the tiles ask each of theirs at one
    // width, on every layout pass).
    QString shownAt(int width) const
    {
        if (width != m_shownWidth) {
            m_shown = fitAt(width);
            m_shownWidth = width;
        }
        return m_shown;
    }
    QString fitAt(int width) const
    {
        const int most = 2 * fontMetrics().lineSpacing();
        if (textHeight(m_name, width) <= most)
            return m_name;
        for (qsizetype n = m_name.size() - 1; n > 0; --n) {
            const QString cut = m_name.left(n).trimmed() + QChar(0x2026);
            if (textHeight(cut, width) <= most)
                return cut;
        }
        return QString(QChar(0x2026));
    }

    QString m_name;
    mutable int m_shownWidth = -1;
    mutable QString m_shown;
};

// Tiles laid out by computeResponsiveGrid: columns and tile width follow the width available.
class ResponsiveTiles : public QWidget {
public:
    ResponsiveTiles(QList<QWidget*> tiles, int maxColumns, double tileHeight, double minTileWidth, double spacing)
        : m_tiles(std::move(tiles)), m_max(maxColumns), m_height(tileHeight), m_min(minTileWidth), m_spacing(spacing)
    {
        for (QWidget* t : m_tiles)
            t->setParent(this);
        setMinimumHeight(static_cast<int>(tileHeight));
    }
    int heightForWidth(int width) const override
    {
        const ResponsiveGridMetrics m = computeResponsiveGrid(m_max, width, m_height, m_min, 0, m_spacing);
        const int rows = (static_cast<int>(m_tiles.size()) + m.columns - 1) / m.columns;
        return rows == 0 ? 0 : static_cast<int>(rows * tileHeight(m) + (rows - 1) * m_spacing);
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        const ResponsiveGridMetrics m = computeResponsiveGrid(m_max, e->size().width(), m_height, m_min, 0, m_spacing);
        const int tileHeight = this->tileHeight(m);
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int row = i / m.columns;
            const int col = i % m.columns;
            int x = static_cast<int>(col * (m.tileWidth + m_spacing));
            if (layoutDirection() == Qt::RightToLeft)
                x = e->size().width() - x - static_cast<int>(m.tileWidth);
            m_tiles.at(i)->setGeometry(x, static_cast<int>(row * (tileHeight + m_spacing)), static_cast<int>(m.tileWidth),
                                       tileHeight);
        }
        const int h = heightForWidth(e->size().width());
        if (minimumHeight() != h)
            setMinimumHeight(h);
    }

private:
    // The grid's height for the tile's width, or more when a tile's content needs it (a name of two
    // lines on a narrow tile): a tile is never cut.
    int tileHeight(const ResponsiveGridMetrics& m) const
    {
        int height = static_cast<int>(m.tileWidth / m.aspectRatio);
        for (const QWidget* t : m_tiles)
            if (const QLayout* l = t->layout())
                height = std::max(height, l->hasHeightForWidth() ? l->totalHeightForWidth(static_cast<int>(m.tileWidth))
                                                                  : l->totalMinimumSize().height());
        return height;
    }

    QList<QWidget*> m_tiles;
    int m_max;
    double m_height, m_min, m_spacing;
};

// One row of chips that scrolls sideways.
QWidget* chipRow(const QString& title, const QStringList& chips)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(title, 0, true));
    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(6);
    for (const QString& chip : chips) {
        auto* c = label(textdir::isolated(chip));
        c->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; padding: 4px 10px; }")
                             .arg(theme::css(theme::colors::chipGround())));
        stripLayout->addWidget(c);
    }
    stripLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(strip->sizeHint().height() + 14);
    layout->addWidget(scroll, 1);
    return row;
}

QString countText(const Json& v)
{
    return QString::number(json::intOf(v, true).value_or(0));
}

}  // namespace

StatisticsScreen::StatisticsScreen(QString schoolId, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_s(inputs)
{
    buildUi();
    for (ChangeNotifier* n : std::initializer_list<ChangeNotifier*>{m_s.statistics, m_s.versions, m_s.teachers, m_s.subjects,
                                                                    m_s.classes, m_s.classrooms})
        connect(n, &ChangeNotifier::changed, this, &StatisticsScreen::scheduleRebuild);
    QTimer::singleShot(0, this, [this] { _loadData(); });
}

void StatisticsScreen::buildUi()
{
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("statisticsTitleBar"));
    bar->setStyleSheet(QStringLiteral("QWidget#statisticsTitleBar { background: %1; }").arg(theme::primary().name()));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 10, 20, 10);
    barLayout->addWidget(label(QStringLiteral("الإحصائيات والنسخ"), 4, true, Qt::white));
    barLayout->addStretch(1);
    m_titleCalculate = calculateButton(QString());
    m_titleCalculate->setObjectName(QStringLiteral("titleCalculate"));
    m_titleCalculate->setIcon(theme::icon(QStringLiteral("calculate"), theme::primary()));
    m_titleCalculate->setToolTip(QStringLiteral("حساب الإحصائيات"));
    barLayout->addWidget(m_titleCalculate);
    m_versionPicker = new QComboBox;
    m_versionPicker->setObjectName(QStringLiteral("versionPicker"));
    for (int v = 1; v <= 3; ++v)
        m_versionPicker->addItem(QStringLiteral("جدول %1").arg(v), v);
    connect(m_versionPicker, &QComboBox::activated, this,
            [this](int index) { selectVersion(m_versionPicker->itemData(index).toInt()); });
    barLayout->addWidget(m_versionPicker);
    layout->addWidget(bar);

    m_pages = new QStackedWidget;
    auto* busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addStretch(1);
    busyLayout->addWidget(new BusySpinner(busyPage), 0, Qt::AlignCenter);
    busyLayout->addStretch(1);
    m_pages->addWidget(busyPage);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->addWidget(m_scroll);
    layout->addWidget(m_pages, 1);
    rebuild();
}

BusyButton* StatisticsScreen::calculateButton(const QString& text)
{
    auto* b = new BusyButton(text);
    b->setBusy(m_isCalculating);
    connect(b, &QPushButton::clicked, this, [this] { _calculateStatistics(); });
    m_calculateButtons.append(b);
    return b;
}

void StatisticsScreen::setCalculating(bool on)
{
    // The page is made anew with the figures: a calculate button of the page the keyboard pressed comes
    // back in the new page, and takes the focus again there.
    if (const std::optional<StatisticsFocusSpot> spot = on ? focusSpotIn(m_content) : std::nullopt)
        m_focusSpot = spot;
    m_isCalculating = on;
    for (const QPointer<BusyButton>& b : m_calculateButtons)
        if (b)
            b->setBusy(on);
    if (!on)
        restoreFocusSpot();
}

void StatisticsScreen::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void StatisticsScreen::rebuild()
{
    m_versionPicker->setCurrentIndex(m_selectedVersion - 1);
    // The page is made anew and its old controls go: the one the keyboard stood on lets the focus go rather
    // than hand it to the window's next control (the sidebar), and its counterpart takes it back below.
    if (const std::optional<StatisticsFocusSpot> spot = focusSpotIn(m_content)) {
        m_focusSpot = spot;
        window()->focusWidget()->clearFocus();
    }
    // A spot waiting for its control keeps the focus parked off the pages: a page switch would hand a
    // focus inside the page going to the first control of the page coming.
    if (QWidget* parked = window()->focusWidget(); m_focusSpot && parked && focusIsAtRest(parked) && m_pages->isAncestorOf(parked))
        m_pages->setFocus(Qt::OtherFocusReason);
    if (m_s.statistics->isLoading()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    const int scrollPos = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("statisticsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);
    column->addWidget(_buildSnapshotsSection());
    if (const auto& stats = m_s.statistics->statistics()) {
        column->addWidget(_buildGeneralStatisticsCard(*stats));
        column->addWidget(_buildTeachersStatisticsCard(*stats));
        column->addWidget(_buildClassesStatisticsCard(*stats));
        column->addWidget(_buildRoomsStatisticsCard(*stats));
        column->addWidget(_buildDistributionCard(*stats));
    } else if (const std::optional<QString>& failure = m_s.statistics->failure()) {
        QFrame* frame = card();
        frame->setAccessibleName(QStringLiteral("statisticsReadFailure"));
        frame->layout()->addWidget(_buildReadFailure(QStringLiteral("الإحصائيات المحفوظة"), *failure,
                                                     QStringLiteral("retryStatistics"), [this] {
                                                         m_s.statistics->fetchLatestStatistics(m_schoolId, m_selectedVersion);
                                                     }));
        column->addWidget(frame);
    } else {
        column->addWidget(_buildEmptyCard());
    }
    column->addStretch(1);
    m_calculateButtons.removeIf([](const QPointer<BusyButton>& b) { return b.isNull(); });
    m_scroll->setWidget(content);  // deletes the previous content
    m_content = content;
    m_scroll->verticalScrollBar()->setValue(scrollPos);
    m_pages->setCurrentIndex(1);
    restoreFocusSpot();
}

void StatisticsScreen::restoreFocusSpot()
{
    // Not before the page shows the figures it is made anew with.
    if (!m_focusSpot || !m_content || m_rebuildPending || m_pages->currentIndex() != 1)
        return;
    if (!focusIsAtRest(window())) {
        m_focusSpot.reset();  // the user went on elsewhere meanwhile
        return;
    }
    // The same control again, or the section's first when it went (the buttons of a deleted copy).
    const QList<QWidget*> alike = controlsLike(m_content, *m_focusSpot);
    QWidget* target = m_focusSpot->place >= 0 && m_focusSpot->place < alike.size() ? alike.at(m_focusSpot->place) : nullptr;
    // The empty page's calculate button gives way to the figures' one.
    if (!target && m_focusSpot->name.endsWith(QLatin1String("Calculate")))
        target = m_content->findChild<QPushButton*>(QStringLiteral("generalCalculate"));
    if (!target)
        target = m_content->findChild<QPushButton*>(QStringLiteral("saveSnapshot"));
    // A calculate button made while the calculation runs takes it when the calculation ends.
    if (target && !target->isEnabled())
        return;
    m_focusSpot.reset();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

QWidget* StatisticsScreen::_buildSnapshotsSection()
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("snapshotsSection"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QHBoxLayout* header = titleRow(layout, QStringLiteral("bookmarks"), QStringLiteral("النسخ المحفوظة"));
    auto* save = new QPushButton(theme::icon(QStringLiteral("add"), theme::primary()), QStringLiteral("حفظ نسخة جديدة"));
    save->setObjectName(QStringLiteral("saveSnapshot"));
    connect(save, &QPushButton::clicked, this, [this] { _saveSnapshot(); });
    header->addWidget(save);

    const QList<ScheduleSnapshot>& snapshots = m_s.versions->snapshots();
    if (const std::optional<QString>& failure = m_s.versions->snapshotsFailure()) {
        // The copies held before stay listed below it.
        layout->addWidget(_buildReadFailure(QStringLiteral("النسخ المحفوظة"), *failure, QStringLiteral("retrySnapshots"),
                                            [this] { m_s.versions->fetchSnapshots(m_schoolId); }));
    } else if (snapshots.isEmpty()) {
        layout->addWidget(label(QStringLiteral("لا توجد نسخ محفوظة"), 0, false, theme::colors::slateMuted()));
        return frame;
    }
    for (const ScheduleSnapshot& snap : snapshots) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("snapshotLine"));
        line->setProperty("snapshotId", snap.id);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        auto* badge = new QLabel;
        badge->setFixedSize(40, 40);
        badge->setAlignment(Qt::AlignCenter);
        const QColor badgeColor = snap.isBackup ? theme::colors::caution() : theme::colors::accentText();
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 20px; }").arg(badgeColor.name()));
        badge->setPixmap(theme::icon(snap.isBackup ? QStringLiteral("backup") : QStringLiteral("bookmark"), Qt::white, 22)
                             .pixmap(22, 22));
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The name starts at the right edge, above the date, whatever its script; the description keeps its
        // lines, each in its own direction.
        auto* name = new CopyNameLabel(snap.name);
        name->setObjectName(QStringLiteral("snapshotName"));
        QFont nameFont = name->font();
        nameFont.setPointSizeF(nameFont.pointSizeF() + 1);
        nameFont.setBold(true);
        name->setFont(nameFont);
        headings::alignToStart(name);
        texts->addWidget(name);
        if (snap.description) {
            auto* description = new StoredTextView(*snap.description);
            description->setObjectName(QStringLiteral("snapshotDescription"));
            description->setTextColor(theme::colors::slateText());
            texts->addWidget(description);
        }
        texts->addWidget(label(QStringLiteral("جدول %1 • %2").arg(snap.scheduleVersion).arg(textdir::isolated(_formatDate(snap.createdAt))), -1,
                               false, theme::colors::slateMuted()));
        row->addLayout(texts, 1);
        auto* restore = new QToolButton;
        restore->setObjectName(QStringLiteral("restoreSnapshot"));
        restore->setIcon(theme::icon(QStringLiteral("history"), theme::colors::success()));
        restore->setToolTip(QStringLiteral("استرجاع"));
        restore->setAutoRaise(true);
        const QString id = snap.id;
        connect(restore, &QToolButton::clicked, this, [this, id] { _restoreSnapshot(id); });
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteSnapshot"));
        remove->setIcon(theme::icon(QStringLiteral("delete"), theme::colors::failure()));
        remove->setToolTip(QStringLiteral("حذف"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, id] { _deleteSnapshot(id); });
        row->addWidget(restore);
        row->addWidget(remove);
        layout->addWidget(line);
    }
    return frame;
}

QWidget* StatisticsScreen::_buildReadFailure(const QString& what, const QString& reason, const QString& retryName,
                                             std::function<void()> retry)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("readFailure"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    QLabel* text = label(QStringLiteral("❌ تعذّر تحميل ") + what + QStringLiteral(": ") + textdir::isolated(reason), 0,
                         false, theme::colors::failure());
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* again = new QPushButton(theme::icon(QStringLiteral("refresh")), QStringLiteral("إعادة المحاولة"));
    again->setObjectName(retryName);
    connect(again, &QPushButton::clicked, this, std::move(retry));
    row->addWidget(again, 0, Qt::AlignTop);
    return box;
}

QString StatisticsScreen::_formatDate(const QDateTime& stored)
{
    return stored.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QWidget* StatisticsScreen::_buildEmptyCard()
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("emptyCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    layout->addWidget(iconLabel(QStringLiteral("bar_chart"), theme::colors::slateIcon(), 56), 0, Qt::AlignCenter);
    layout->addWidget(label(QStringLiteral("لا توجد إحصائيات محفوظة"), 2, true), 0, Qt::AlignCenter);
    layout->addWidget(label(QStringLiteral("اضغط على زر حساب الإحصائيات في شريط الأدوات"), 0, false, theme::colors::slateMuted()),
                      0, Qt::AlignCenter);
    BusyButton* b = calculateButton(QStringLiteral("حساب الإحصائيات"));
    b->setObjectName(QStringLiteral("emptyCalculate"));
    layout->addWidget(b, 0, Qt::AlignCenter);
    return frame;
}

QWidget* StatisticsScreen::_buildStatItem(const QString& icon, const QString& value, const QString& text,
                                          const QColor& color)
{
    auto* item = new QWidget;
    auto* layout = new QVBoxLayout(item);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel(icon, color, 30), 0, Qt::AlignCenter);
    layout->addWidget(label(value, 8, true, color), 0, Qt::AlignCenter);
    layout->addWidget(label(text, 0, false, theme::colors::slateText()), 0, Qt::AlignCenter);
    return item;
}

QWidget* StatisticsScreen::_buildGeneralStatisticsCard(const ScheduleStatistics& s)
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("generalCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QHBoxLayout* header = titleRow(layout, QStringLiteral("analytics"), QStringLiteral("الإحصائيات العامة"));
    BusyButton* b = calculateButton(QStringLiteral("حساب الإحصائيات"));
    b->setObjectName(QStringLiteral("generalCalculate"));
    header->addWidget(b);

    auto* figures = new QHBoxLayout;
    figures->addWidget(_buildStatItem(QStringLiteral("event_note"), QString::number(s.totalLessons),
                                      QStringLiteral("إجمالي الحصص"), theme::colors::accentText()));
    figures->addWidget(_buildStatItem(QStringLiteral("check_circle"), QString::number(s.assignedLessons),
                                      QStringLiteral("موزعة"), theme::colors::success()));
    figures->addWidget(_buildStatItem(QStringLiteral("pending"), QString::number(s.unassignedLessons),
                                      QStringLiteral("غير موزعة"), theme::colors::failure()));
    layout->addLayout(figures);

    const double rate = placementRate(s.totalLessons, s.assignedLessons);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("placementBar"));
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::clamp(rate, 0.0, 100.0) * 10));
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    const QColor barColor = isGoodRate(rate) ? theme::colors::success() : theme::colors::caution();
    bar->setProperty("barColor", barColor.name());
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %2; border: none; border-radius: 5px; }"
                                      "QProgressBar::chunk { background: %1; border-radius: 5px; }")
                           .arg(barColor.name(), theme::css(theme::colors::barTrack())));
    layout->addWidget(bar);
    auto* rateLabel = label(QStringLiteral("نسبة التوزيع: ") + rateText(rate));
    rateLabel->setObjectName(QStringLiteral("placementRate"));
    layout->addWidget(rateLabel);
    if (s.totalConflicts > 0) {
        auto* notice = new QHBoxLayout;
        notice->addWidget(iconLabel(QStringLiteral("warning"), theme::colors::failure()));
        notice->addWidget(label(QStringLiteral("عدد التعارضات: %1")
                                    .arg(s.totalConflicts), 0, true, theme::colors::failure()));
        notice->addStretch(1);
        layout->addLayout(notice);
    }
    return frame;
}

QWidget* StatisticsScreen::_buildTeachersStatisticsCard(const ScheduleStatistics& s)
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("teachersCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QHBoxLayout* header = titleRow(layout, QStringLiteral("groups"), QStringLiteral("إحصائيات المعلمين"));
    header->addWidget(label(QStringLiteral("%1 معلم").arg(s.totalTeachers()), 0, true, theme::primary()));
    if (s.teachersStats.empty()) {
        layout->addWidget(label(QStringLiteral("لا توجد بيانات")));
        return frame;
    }
    const QList<Entry> sorted = sortTeacherStatsEntries(s.teachersStats, m_s.teachers->teachers());
    const QList<Entry> first = sorted.mid(0, 10);
    auto* model = new TeacherStatsModel(
        TeacherStatsModel::rowsFor(first, m_s.teachers->teachers(), m_s.subjects->subjects(), m_periodsCount), m_periodsCount);
    auto* table = new TeacherStatsTable(model, false);
    table->setObjectName(QStringLiteral("teachersTable"));
    table->setFixedHeight(table->fullHeight() + table->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(table);
    if (sorted.size() > 10) {
        auto* all = new QPushButton(QStringLiteral("عرض الكل (%1)").arg(sorted.size()));
        all->setObjectName(QStringLiteral("showAllTeachers"));
        connect(all, &QPushButton::clicked, this, &StatisticsScreen::_showAllTeachersDialog);
        layout->addWidget(all, 0, Qt::AlignLeading);
    }
    return frame;
}

void StatisticsScreen::_showAllTeachersDialog()
{
    const auto& stats = m_s.statistics->statistics();
    if (!stats)
        return;
    const QList<Entry> sorted = sortTeacherStatsEntries(stats->teachersStats, m_s.teachers->teachers());
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("allTeachersDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("إحصائيات جميع المعلمين"));
    auto* layout = new QVBoxLayout(dialog);
    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("إحصائيات جميع المعلمين"), 3, true));
    header->addStretch(1);
    auto* close = new QToolButton;
    close->setIcon(theme::icon(QStringLiteral("close")));
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, dialog, &QDialog::close);
    header->addWidget(close);
    layout->addLayout(header);
    auto* model = new TeacherStatsModel(
        TeacherStatsModel::rowsFor(sorted, m_s.teachers->teachers(), m_s.subjects->subjects(), m_periodsCount), m_periodsCount);
    auto* table = new TeacherStatsTable(model, true);
    table->setObjectName(QStringLiteral("allTeachersTable"));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(table, 1);
    // At most half the window's width and 88 % of its height, also on a narrow window: no minimum of the
    // contents may push past it (the table scrolls instead).
    const QWidget* win = window();
    const QSize most(win->width() / 2, static_cast<int>(win->height() * 0.88));
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(most);
    dialog->resize(most);
    dialog->open();
}

QWidget* StatisticsScreen::_buildClassStatisticsCard(const QString& name, long long assigned, long long total)
{
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("classTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#classTile { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(theme::css(theme::colors::tileGround()), theme::css(theme::colors::tileBorder())));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    const bool complete = total > 0 && assigned >= total;
    const QColor color = complete ? theme::colors::success() : theme::colors::caution();
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(QStringLiteral("class"), theme::primary(), 20));
    auto* title = new TwoLineName(name);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    top->addWidget(title, 1);
    layout->addLayout(top);
    auto* number = label(QString::number(assigned), 6, true, color);
    number->setObjectName(QStringLiteral("classAssigned"));
    layout->addWidget(number, 0, Qt::AlignCenter);
    layout->addWidget(label(QStringLiteral("حصة موزّعة"), -1, false, theme::colors::slateText()), 0, Qt::AlignCenter);
    if (total > 0) {
        auto* plan = label(QStringLiteral("من %1 في الخطة").arg(total), -1, false, theme::colors::slateMuted());
        plan->setObjectName(QStringLiteral("classPlan"));
        layout->addWidget(plan, 0, Qt::AlignCenter);
        auto* bar = new QProgressBar;
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(std::clamp(static_cast<double>(assigned) / static_cast<double>(total), 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %2; border: none; }"
                                          "QProgressBar::chunk { background: %1; }")
                               .arg(color.name(), theme::css(theme::colors::barTrack())));
        layout->addWidget(bar);
    }
    layout->addStretch(1);
    return tile;
}

QWidget* StatisticsScreen::_buildClassesStatisticsCard(const ScheduleStatistics& s)
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("classesCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QHBoxLayout* header = titleRow(layout, QStringLiteral("school"), QStringLiteral("إحصائيات الفصول"));
    header->addWidget(label(QStringLiteral("%1 فصل").arg(s.totalClasses()), 0, true, theme::primary()));
    if (s.classesStats.empty()) {
        layout->addWidget(label(QStringLiteral("لا توجد بيانات")));
        return frame;
    }
    QList<QWidget*> tiles;
    for (const Entry& e : sortClassEntries(s.classesStats, m_s.classes->classes()))
        tiles.append(_buildClassStatisticsCard(nameMember(e.second), intMember(e.second, "assigned_lessons", 0),
                                               intMember(e.second, "total_lessons", 0)));
    layout->addWidget(new ResponsiveTiles(tiles, 12, 135, 128, 10));
    return frame;
}

QWidget* StatisticsScreen::_buildRoomsStatisticsCard(const ScheduleStatistics& s)
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("roomsCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QHBoxLayout* header = titleRow(layout, QStringLiteral("meeting_room"), QStringLiteral("استغلال القاعات"));
    header->addWidget(label(QStringLiteral("%1 قاعة").arg(s.roomsUtilization.size()), 0, true, theme::primary()));
    if (s.roomsUtilization.empty()) {
        layout->addWidget(label(QStringLiteral("لا توجد بيانات")));
        return frame;
    }
    for (auto it = s.roomsUtilization.begin(); it != s.roomsUtilization.end(); ++it) {
        auto* row = new QHBoxLayout;
        row->addWidget(iconLabel(QStringLiteral("meeting_room"), theme::colors::slateMuted(), 20));
        auto* name = label(textdir::isolated(roomName(QString::fromStdString(it.key()), m_s.classrooms->classrooms())));
        name->setObjectName(QStringLiteral("roomName"));
        row->addWidget(name, 1);
        row->addWidget(label(countText(it.value()), 4, true, theme::colors::caution()));
        row->addWidget(label(QStringLiteral("حصة")));
        layout->addLayout(row);
    }
    return frame;
}

QWidget* StatisticsScreen::_buildDistributionCard(const ScheduleStatistics& s)
{
    QFrame* frame = card();
    frame->setAccessibleName(QStringLiteral("distributionCard"));
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    titleRow(layout, QStringLiteral("insights"), QStringLiteral("توزيع الحصص"));
    QStringList periods;
    for (auto it = s.periodsDistribution.begin(); it != s.periodsDistribution.end(); ++it)
        periods << periodLabel(QString::fromStdString(it.key())) + QStringLiteral(": ") + countText(it.value());
    QStringList days;
    for (auto it = s.daysDistribution.begin(); it != s.daysDistribution.end(); ++it)
        days << dayLabel(QString::fromStdString(it.key())) + QStringLiteral(": ") + countText(it.value());
    layout->addWidget(chipRow(QStringLiteral("حسب الفترات:"), periods));
    layout->addWidget(chipRow(QStringLiteral("حسب الأيام:"), days));
    return frame;
}

QCoro::Task<> StatisticsScreen::_loadData()
{
    QPointer<StatisticsScreen> self(this);
    const QString schoolId = m_schoolId;
    const SchoolRepository repository = *m_s.school;
    const School school = co_await repository.fetchSchoolData(schoolId);
    if (!self)
        co_return;
    m_selectedVersion = std::clamp(school.activeScheduleVersion, 1, 3);
    m_periodsCount = school.periodsCount;
    rebuild();
    // A failed classes or classrooms read is told, and the statistics and copies are still read: their
    // names then show as unknown rather than the whole screen as empty.
    bool listsFailed = false;
    try {
        if (m_s.classrooms->classrooms().isEmpty())
            co_await m_s.classrooms->fetchClassrooms(schoolId);
    } catch (const std::exception& e) {
        listsFailed = true;
        logDiagnostic(QStringLiteral("Error fetching classrooms: ") + errorText(e));
    }
    if (!self)
        co_return;
    try {
        if (m_s.classes->classes().isEmpty())
            co_await m_s.classes->fetchClasses(schoolId);
    } catch (const std::exception& e) {
        listsFailed = true;
        logDiagnostic(QStringLiteral("Error fetching classes: ") + errorText(e));
    }
    if (!self)
        co_return;
    if (m_s.teachers->teachers().isEmpty())
        co_await m_s.teachers->fetchTeachers(schoolId);
    if (!self)
        co_return;
    if (m_s.subjects->subjects().isEmpty())
        co_await m_s.subjects->fetchSubjects(schoolId);
    if (!self)
        co_return;
    if (listsFailed)
        MessageBar::failure(this, QStringLiteral("تعذر تحميل الفصول أو القاعات؛ قد تظهر بعض الأسماء غير معروفة"));
    co_await m_s.statistics->fetchLatestStatistics(schoolId, m_selectedVersion);
    if (!self)
        co_return;
    co_await m_s.versions->fetchSnapshots(schoolId);
    if (!self)
        co_return;
    emit loaded();
}

void StatisticsScreen::selectVersion(int version)
{
    if (version < 1 || version > 3)
        return;
    m_selectedVersion = version;
    m_versionPicker->setCurrentIndex(version - 1);
    m_s.statistics->fetchLatestStatistics(m_schoolId, version);
}

QCoro::Task<> StatisticsScreen::_calculateStatistics()
{
    if (m_isCalculating)
        co_return;
    QPointer<StatisticsScreen> self(this);
    StatisticsProvider* provider = m_s.statistics;
    setCalculating(true);
    const bool ok = co_await provider->calculateAndSaveStatistics(m_schoolId, m_selectedVersion);
    if (!self)
        co_return;
    setCalculating(false);
    if (ok)
        MessageBar::success(this, QStringLiteral("✅ تم حساب الإحصائيات بنجاح"));
    else
        MessageBar::failure(this, QStringLiteral("❌ فشل حساب الإحصائيات"));
}

QCoro::Task<> StatisticsScreen::_saveSnapshot()
{
    QPointer<StatisticsScreen> self(this);
    QPointer<SnapshotSaveDialog> dialog = new SnapshotSaveDialog(this);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!self || !dialog)
        co_return;
    dialog->deleteLater();
    if (dialog->result() != QDialog::Accepted)
        co_return;
    const QString name = dialog->name->text().trimmed();
    const QString description = dialog->description->toPlainText().trimmed();
    const std::optional<QString> desc = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    const bool ok = co_await m_s.versions->saveSnapshot(m_schoolId, m_selectedVersion, name, desc);
    if (!self)
        co_return;
    if (ok)
        MessageBar::success(this, QStringLiteral("✅ تم حفظ النسخة بنجاح"));
    else if (m_s.versions->lastSaveTooLarge())
        MessageBar::failure(this, QStringLiteral("❌ فشل حفظ النسخة: الجدول أكبر من الحجم المسموح به للنسخة المحفوظة"));
    else
        MessageBar::failure(this, QStringLiteral("❌ فشل حفظ النسخة"));
}

QCoro::Task<> StatisticsScreen::_restoreSnapshot(QString snapshotId)
{
    QPointer<StatisticsScreen> self(this);
    const VersionsProvider::NameFormat name = [](const QString& text) { return textdir::isolated(text); };
    // Counted against the timetable stored now, so that the question says what of the copy stays out.
    const std::optional<SnapshotRestoreScope> counted = co_await m_s.versions->countRestoreOver(snapshotId, m_schoolId);
    if (!self)
        co_return;
    // It replaces the timetable: Enter and Escape keep it.
    const bool yes = co_await ConfirmDialog::askRemoving(this, QStringLiteral("تأكيد الاسترجاع"),
                                                         VersionsProvider::restoreQuestion(counted, name),
                                                         QStringLiteral("استرجاع"), ConfirmDialog::Look::FilledGreen);
    if (!self || !yes)
        co_return;
    VersionsProvider::RestoreOutcome outcome = co_await m_s.versions->restoreSnapshotAsListed(snapshotId, m_schoolId);
    if (!self)
        co_return;
    // Another machine wrote the timetable since the list was read: the save's question, counted when it is
    // asked; restoring over replaces only the timetable counted, so a write made meanwhile asks again.
    while (outcome == VersionsProvider::RestoreOutcome::ChangedElsewhere) {
        const std::optional<SnapshotRestoreScope> scope = co_await m_s.versions->countRestoreOver(snapshotId, m_schoolId);
        if (!self)
            co_return;
        enum { Reload, RestoreOver, Dismissed };
        QList<ConfirmDialog::Choice> choices;
        choices.append({QStringLiteral("إعادة التحميل"), Reload, ConfirmDialog::Look::Filled});
        if (scope)
            choices.append({QStringLiteral("الاسترجاع فوقه"), RestoreOver, ConfirmDialog::Look::FilledRed});
        choices.append({ConfirmDialog::kCancel, Dismissed, ConfirmDialog::Look::Text});
        const int answer = co_await ConfirmDialog::choose(this, QStringLiteral("لم تُسترجع النسخة"),
                                                          VersionsProvider::restoreOverQuestion(scope, name), choices,
                                                          Dismissed);
        if (!self)
            co_return;
        if (answer == Reload) {
            co_await m_s.versions->fetchSnapshots(m_schoolId);
            if (self)
                co_await m_s.statistics->fetchLatestStatistics(m_schoolId, m_selectedVersion);
            co_return;
        }
        if (answer != RestoreOver || !scope) {
            MessageBar::missingInput(this, QStringLiteral("⚠️ لم تُسترجع النسخة: تغيّر الجدول من جهاز آخر منذ عرض النسخ."),
                                     6000);
            co_return;
        }
        outcome = co_await m_s.versions->restoreSnapshotOver(snapshotId, m_schoolId, scope->revision);
        if (!self)
            co_return;
    }
    if (outcome == VersionsProvider::RestoreOutcome::Unanswered) {
        MessageBar::missingInput(this,
                                 QStringLiteral("⚠️ لا يُعرف إن استُرجعت النسخة، فلم يصل رد الخادم. "
                                                "أعد تحميل الجدول لترى ما حُفظ قبل استرجاعها مرة أخرى."),
                                 8000);
        co_return;
    }
    const bool ok = outcome == VersionsProvider::RestoreOutcome::Restored;
    if (!ok) {
        MessageBar::failure(this, QStringLiteral("❌ فشل استرجاع النسخة"));
        co_return;
    }
    // What came back, and what was left out and why; a copy none of whose periods could come back failed.
    const VersionsProvider::RestoreReport report = VersionsProvider::restoreReport(m_s.versions->lastRestore(), name);
    if (report.failed)
        MessageBar::failure(this, report.text, 8000);
    else if (report.partial)
        MessageBar::missingInput(this, report.text, 8000);
    else
        MessageBar::success(this, report.text);
    co_await m_s.statistics->fetchLatestStatistics(m_schoolId, m_selectedVersion);
}

QCoro::Task<> StatisticsScreen::_deleteSnapshot(QString snapshotId)
{
    QPointer<StatisticsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(
        this, QStringLiteral("تأكيد الحذف"),
        QStringLiteral("هل أنت متأكد من حذف هذه النسخة؟ لا يمكن التراجع عن هذا الإجراء."), QStringLiteral("حذف"),
        ConfirmDialog::Look::FilledRed);
    if (!self || !yes)
        co_return;
    const bool ok = co_await m_s.versions->deleteSnapshot(snapshotId, m_schoolId);
    if (!self)
        co_return;
    if (ok)
        MessageBar::success(this, QStringLiteral("✅ تم حذف النسخة بنجاح"));
    else
        MessageBar::failure(this, QStringLiteral("❌ فشل حذف النسخة"));
}
