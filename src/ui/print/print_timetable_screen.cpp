#include "ui/print/print_timetable_screen.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/text_direction.h"

#include "data/services/school_repository.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/print/print_page_address.h"
#include "ui/print/print_web_view.h"
#include "ui/print/report_style_constants.h"
#include "ui/print/report_style_form_content.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

const QColor kAccent(0x2E, 0x3B, 0x55);

// A style's field as the form names it: the section and the field's own label, with the stored member.
struct StyleField {
    const char* member;
    QString label;
};

const QList<StyleField>& styleFields() {
    static const QList<StyleField> fields = [] {
        QList<StyleField> out;
        const QString title = QStringLiteral("عنوان التقرير، ");
        const QString header = QStringLiteral("عنوان الجدول (الهيدر)، ");
        const QString table = QStringLiteral("الجدول، ");
        const QString footer = QStringLiteral("ذيل التقرير، ");
        const QString font = QStringLiteral("الخط");
        const QString color = QStringLiteral("لون الخط");
        const QString size = QStringLiteral("الحجم");
        out << StyleField{"titleFont", title + font} << StyleField{"titleColor", title + color}
            << StyleField{"titleSize", title + size} << StyleField{"headerFont", header + font}
            << StyleField{"headerColor", header + color} << StyleField{"headerSize", header + size}
            << StyleField{"tableFont", table + font} << StyleField{"tableColor", table + color}
            << StyleField{"tableSize", table + size} << StyleField{"footerFont", footer + font}
            << StyleField{"footerColor", footer + color} << StyleField{"footerSize", footer + size}
            << StyleField{"cellHeight", table + QStringLiteral("ارتفاع الخلية")}
            << StyleField{"tableColored", table + QStringLiteral("التلوين")};
        return out;
    }();
    return fields;
}

// A stored value as the form shows it: a font or colour by its choice's name, else as stored.
QString styleValueText(const char* member, const Json& value) {
    const QString text = changedelsewhere::valueText(value);
    const QString name = QString::fromLatin1(member);
    const QList<ReportStyleConstants::Choice>* choices =
        name.endsWith(QLatin1String("Font"))    ? &ReportStyleConstants::reportFontChoices()
        : name.endsWith(QLatin1String("Color")) ? &ReportStyleConstants::reportColorChoices()
                                                : nullptr;
    if (choices)
        for (const ReportStyleConstants::Choice& c : *choices)
            if (c.value.compare(text, Qt::CaseInsensitive) == 0)
                return c.label;
    return text;
}

// The style another machine stored with the fields changed here put on it: what a save over it writes.
ReportStyle styleSavedOver(const ReportStyle& loaded, const ReportStyle& stored, const ReportStyle& here) {
    const Json before = loaded.toJson();
    const Json mine = here.toJson();
    Json merged = stored.toJson();
    for (auto it = mine.begin(); it != mine.end(); ++it)
        if (json::member(before, it.key().c_str()) != it.value())
            merged[it.key()] = it.value();
    return ReportStyle::fromJson(merged);
}

// The question's lines of one kind: each field another machine changed, with what was loaded, what is
// stored and what was chosen here where it was changed here too.
QStringList styleFieldLines(const QString& type, const ReportStyle& loaded, const ReportStyle& stored,
                            const ReportStyle& here) {
    const Json before = loaded.toJson();
    const Json there = stored.toJson();
    const Json mine = here.toJson();
    QStringList lines;
    for (const StyleField& f : styleFields()) {
        const Json& was = json::member(before, f.member);
        const Json& now = json::member(there, f.member);
        if (was == now)
            continue;
        const Json& typed = json::member(mine, f.member);
        std::optional<QString> chosen;
        if (typed != was)
            chosen = styleValueText(f.member, typed);
        lines << changedelsewhere::fieldLine(QStringLiteral("تنسيق ") + textdir::isolated(type) + QStringLiteral(" — ") + f.label,
                                             styleValueText(f.member, was), styleValueText(f.member, now), chosen);
    }
    return lines;
}

// One report type's card: icon, chevron and the type's name in at most three lines.
class ReportTypeCard : public QFrame {
public:
    ReportTypeCard(const QString& type, bool selected, std::function<void()> onTap)
        : m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("reportTypeCard"));
        setAccessibleName(type);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(138, 128);
        // A button from the keyboard too: Tab reaches it, the focus frame shows round it, Space or Enter
        // taps it.
        setFocusPolicy(Qt::StrongFocus);
        setStyleSheet((selected ? QStringLiteral("#reportTypeCard { background: %2; border: 2px solid %1; border-radius: 12px; }")
                                      .arg(kAccent.name(), theme::css(theme::colors::selectedCardGround()))
                                : QStringLiteral("#reportTypeCard { background: white; border: 1px solid %1; border-radius: 12px; }").arg(theme::css(theme::colors::cardBorder()))) +
                      QStringLiteral("#reportTypeCard:focus { border: 2px solid %1; }").arg(theme::css(theme::colors::focus())));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 10, 8, 8);
        column->setSpacing(4);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(theme::icon(PrintTimetableScreen::_iconForFormatTableType(type), kAccent, 30).pixmap(30, 30));
        auto* chevron = new QLabel;
        chevron->setPixmap(theme::icon(selected ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
                                       theme::grey600(), 20)
                               .pixmap(20, 20));
        head->addWidget(icon);
        head->addStretch();
        head->addWidget(chevron);
        column->addLayout(head);
        auto* name = new QLabel;
        name->setWordWrap(true);
        name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont f = name->font();
        f.setBold(selected);
        name->setFont(f);
        // At most three lines, the rest cut with an ellipsis.
        const QFontMetrics metrics(f);
        const int width = 120;
        QString shown = type;
        if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, type).height() > 3 * metrics.lineSpacing())
            shown = metrics.elidedText(type, Qt::ElideRight, width * 3 - metrics.averageCharWidth() * 4);
        name->setText(shown);
        name->setToolTip(type);
        column->addWidget(name, 1);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (isPressKey(event)) {
            if (!event->isAutoRepeat() && m_onTap)
                m_onTap();  // rebuilds the cards; this one goes later (deleteLater)
            event->accept();
            return;
        }
        QFrame::keyPressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();  // rebuilds the cards; this one goes later (deleteLater)
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

QPushButton* tabButton(const QString& label, const char* name) {
    auto* b = new QPushButton(label);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

PrintTimetableScreen::PrintTimetableScreen(QString schoolId, const SchoolRepository& school, QString printPageBaseUrl,
                                           Browser& browser, QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_school(&school),
      m_printPageBaseUrl(std::move(printPageBaseUrl)), m_browser(browser),
      m_reportTypes(ReportStylesMap::reportTypes()), m_reportStyles(ReportStylesMap::defaultMap()) {
    setObjectName(QStringLiteral("printTimetableScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    auto* titleIcon = new QLabel;
    titleIcon->setPixmap(theme::icon(QStringLiteral("print"), theme::primary(), 28).pixmap(28, 28));
    auto* title = new QLabel(QStringLiteral("طباعة الجدول"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 4);
    title->setFont(titleFont);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* tabBar = new QFrame;
    tabBar->setObjectName(QStringLiteral("printTabBar"));
    tabBar->setStyleSheet(QStringLiteral("#printTabBar { background: %1; border-radius: 12px; }")
                              .arg(theme::css(theme::colors::insetGround())));
    auto* tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    m_printTabButton = tabButton(QStringLiteral("الطباعة"), "printTab");
    m_formatTabButton = tabButton(QStringLiteral("التنسيق"), "formatTab");
    tabRow->addWidget(m_printTabButton, 1);
    tabRow->addWidget(m_formatTabButton, 1);
    connect(m_printTabButton, &QPushButton::clicked, this, [this] { selectTab(0); });
    connect(m_formatTabButton, &QPushButton::clicked, this, [this] { selectTab(1); });
    column->addWidget(tabBar);

    m_tabs = new QStackedWidget;
    column->addWidget(m_tabs, 1);

    // Printing tab: the print view under a white loading cover.
    m_printStack = new QStackedWidget;
    m_cover = new QWidget;
    m_cover->setObjectName(QStringLiteral("printCover"));
    m_cover->setAutoFillBackground(true);
    QPalette white = m_cover->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_cover->setPalette(white);
    auto* coverColumn = new QVBoxLayout(m_cover);
    coverColumn->addStretch();
    coverColumn->addWidget(new BusySpinner(m_cover), 0, Qt::AlignHCenter);
    auto* coverText = new QLabel(QStringLiteral("جاري تحميل صفحة الطباعة..."));
    coverText->setAlignment(Qt::AlignCenter);
    coverColumn->addWidget(coverText);
    coverColumn->addStretch();
    m_viewHost = new QWidget;
    m_viewHostLayout = new QVBoxLayout(m_viewHost);
    m_viewHostLayout->setContentsMargins(0, 0, 0, 0);
    m_printStack->addWidget(m_cover);
    m_printStack->addWidget(m_viewHost);
    m_tabs->addWidget(m_printStack);

    // Formatting tab: a loading page, or the scrolling content with the save button under it.
    m_formatStack = new QStackedWidget;
    auto* loadingPage = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new BusySpinner(loadingPage), 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("جاري تحميل التنسيق..."));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    m_formatStack->addWidget(loadingPage);
    auto* formatPage = new QWidget;
    auto* formatColumn = new QVBoxLayout(formatPage);
    formatColumn->setContentsMargins(0, 0, 0, 0);
    formatColumn->setSpacing(10);
    m_formatScroll = new QScrollArea;
    // Its cards and fields are the Tab stops, not the area (it scrolls to the one Tab reaches).
    m_formatScroll->setFocusPolicy(Qt::NoFocus);
    m_formatScroll->setWidgetResizable(true);
    m_formatScroll->setFrameShape(QFrame::NoFrame);
    formatColumn->addWidget(m_formatScroll, 1);
    m_save = new QPushButton(theme::icon(QStringLiteral("save"), Qt::white, 20), QStringLiteral("حفظ التنسيق"));
    m_save->setObjectName(QStringLiteral("saveReportStyles"));
    m_save->setMinimumHeight(46);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; font-weight: bold; text-align: center; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(kAccent.name(), theme::css(theme::colors::disabledAction())));
    connect(m_save, &QPushButton::clicked, this, [this] { _saveReportStyles(); });
    formatColumn->addWidget(m_save);
    m_formatStack->addWidget(formatPage);
    m_tabs->addWidget(m_formatStack);

    rebuildTabBar();
    rebuildPrintTab();
    _loadActiveScheduleVersion();
}

QString PrintTimetableScreen::_printTimetableUrl() const {
    return printTimetableUrl(m_printPageBaseUrl, m_schoolId, m_activeScheduleVersion);
}

QString PrintTimetableScreen::_iconForFormatTableType(const QString& type) {
    if (type.contains(QStringLiteral("طولي")))
        return QStringLiteral("crop_portrait");
    if (type.contains(QStringLiteral("عرضي")))
        return QStringLiteral("crop_landscape");
    if (type == QStringLiteral("جدول الفصول"))
        return QStringLiteral("grid_on");
    if (type == QStringLiteral("جدول الفصول اليومي"))
        return QStringLiteral("calendar_view_day");
    if (type == QStringLiteral("جدول الأقسام"))
        return QStringLiteral("account_tree");
    if (type == QStringLiteral("جدول المعلمين"))
        return QStringLiteral("groups");
    if (type == QStringLiteral("جدول مخصص"))
        return QStringLiteral("tune");
    return QStringLiteral("table_chart");
}

QCoro::Task<> PrintTimetableScreen::_loadActiveScheduleVersion() {
    QPointer<PrintTimetableScreen> self = this;
    const SchoolRepository school = *m_school;
    try {
        // Whatever the row holds gives a version: one outside 1..3, a real number or none is mapped.
        const Json stored = co_await school.fetchActiveScheduleVersionValue(m_schoolId);
        if (!self)
            co_return;
        m_activeScheduleVersion = printScheduleVersionFrom(stored);
        rebuildPrintTab();
    } catch (const std::exception& e) {
        qCDebug(lcUi).noquote() << QStringLiteral("Error reading the active schedule version: ") + errorText(e);
    }
    if (self)
        emit versionRead();
}

void PrintTimetableScreen::selectTab(int tab) {
    m_selectedTab = tab;
    const bool firstFormatting = tab == 1 && !m_stylesRequested;
    if (firstFormatting) {
        m_stylesRequested = true;
        m_isLoadingStyles = true;
    }
    rebuildTabBar();
    if (tab == 0)
        rebuildPrintTab();
    else
        rebuildFormatTab();
    if (firstFormatting)
        runStylesLoad();
}

void PrintTimetableScreen::rebuildTabBar() {
    struct Tab {
        QPushButton* button;
        QString icon;
        bool selected;
    };
    for (const Tab& t : {Tab{m_printTabButton, QStringLiteral("print"), m_selectedTab == 0},
                         Tab{m_formatTabButton, QStringLiteral("format_paint"), m_selectedTab == 1}}) {
        t.button->setChecked(t.selected);
        t.button->setIcon(theme::icon(t.icon, t.selected ? QColor(Qt::white) : theme::grey600(), 22));
        t.button->setStyleSheet(t.selected ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; font-weight: bold; text-align: center; }")
                                                 .arg(kAccent.name())
                                           : QStringLiteral("QPushButton { background: transparent; color: %1; border-radius: 10px; text-align: center; }").arg(theme::css(theme::colors::hintText())));
    }
    m_tabs->setCurrentIndex(m_selectedTab);
}

void PrintTimetableScreen::markPrintPageShown() {
    m_isPrintPageLoading = false;
    rebuildPrintTab();
}

void PrintTimetableScreen::rebuildPrintTab() {
    if (!m_showPrintView && !m_printViewScheduled) {
        // The print view joins the tab after the first frame, under the cover.
        m_printViewScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_showPrintView = true;
            rebuildPrintTab();
        });
    }
    if (m_showPrintView) {
        const QString key = QStringLiteral("print_") + QString::number(m_activeScheduleVersion);
        if (!m_printView || m_printView->key() != key) {
            // A new version replaces the view with one for its address.
            if (m_printView) {
                m_printView->hide();
                m_printView->deleteLater();
            }
            QPointer<PrintTimetableScreen> self = this;
            const auto shown = [self] {
                if (self)
                    self->markPrintPageShown();
            };
            m_printView = new PrintWebView(key, _printTimetableUrl(), m_browser, shown, shown, m_viewHost);
            m_viewHostLayout->addWidget(m_printView);
        }
    }
    m_printStack->setCurrentWidget(m_isPrintPageLoading || !m_showPrintView ? m_cover : m_viewHost);
}

QCoro::Task<> PrintTimetableScreen::runStylesLoad() {
    QPointer<PrintTimetableScreen> self = this;
    co_await _loadReportStyles();
    if (!self)
        co_return;
    m_isLoadingStyles = false;
    rebuildFormatTab();
    emit stylesLoadEnded();
}

QCoro::Task<> PrintTimetableScreen::_loadReportStyles() {
    QPointer<PrintTimetableScreen> self = this;
    const SchoolRepository school = *m_school;
    try {
        const Json document = co_await school.fetchReportStyle(m_schoolId);
        if (!self)
            co_return;
        // No stored document: the defaults stand, and they may be saved.
        if (!document.is_null() && !(document.is_object() && document.empty()))
            m_reportStyles = ReportStylesMap::fromJson(document);
        m_loadedStyleDocument = document;
        m_loadedStyles = m_reportStyles;
        m_stylesLoaded = true;
        m_stylesLoadFailed = false;
    } catch (const std::exception& e) {
        qCDebug(lcUi).noquote() << QStringLiteral("خطأ في جلب تنسيقات التقرير: ") + errorText(e);
        if (self)
            m_stylesLoadFailed = true;
    }
}

QCoro::Task<> PrintTimetableScreen::_saveReportStyles() {
    QPointer<PrintTimetableScreen> self = this;
    const SchoolRepository school = *m_school;
    const QString schoolId = m_schoolId;
    // What this screen changed, kind by kind, written against the document it loaded: another machine's
    // change of another kind is kept, one of the same kind is asked about.
    ReportStylesMap mine = m_reportStyles;
    ReportStylesMap base = m_loadedStyles;
    Json baseDocument = m_loadedStyleDocument;
    QStringList keptFromElsewhere;
    std::optional<QString> failure;
    bool saved = false;
    try {
        for (;;) {
            const CheckedRowWrite written = co_await school.updateReportStyleChecked(schoolId, baseDocument, mine.toJson());
            if (!self)
                co_return;
            if (written.status == CheckedRowWrite::Status::Missing)
                throw std::runtime_error("لم يُعثر على المدرسة");
            if (written.status == CheckedRowWrite::Status::Updated) {
                saved = true;
                break;
            }
            const Json storedDocument = json::member(written.row, "report_style");
            const ReportStylesMap stored = storedDocument.is_object() && !storedDocument.empty()
                                               ? ReportStylesMap::fromJson(storedDocument)
                                               : ReportStylesMap::defaultMap();
            // In this screen's order (the stored one as loaded); a kind only the other machine holds comes last.
            ReportStylesMap merged = mine;
            QStringList both;
            QStringList types = m_reportTypes;
            for (const QString& type : stored.styles.keys())
                if (!types.contains(type))
                    types << type;
            for (const QString& type : std::as_const(types)) {
                const ReportStyle here = mine.getStyle(type);
                const ReportStyle loaded = base.getStyle(type);
                const ReportStyle there = stored.getStyle(type);
                if (here == loaded) {
                    if (there != loaded) {
                        merged.setStyle(type, there);
                        if (!keptFromElsewhere.contains(type))
                            keptFromElsewhere << type;
                    }
                    continue;
                }
                if (there != loaded && there != here) {
                    both << type;
                    merged.setStyle(type, styleSavedOver(loaded, there, here));
                }
            }
            if (!both.isEmpty()) {
                QString text = QStringLiteral("غيّر جهاز آخر تنسيق ") + textdir::isolatedList(both) +
                               QStringLiteral(" منذ فتح هذه الشاشة، وغيّرته هنا أيضاً:");
                for (const QString& type : std::as_const(both))
                    for (const QString& line : styleFieldLines(type, base.getStyle(type), stored.getStyle(type), mine.getStyle(type)))
                        text += QStringLiteral("\n• ") + line;
                text += QStringLiteral("\n«حفظ فوقه» يكتب ما غيّرته هنا فوق ما حُفظ هناك، ويبقي ما غيّره الجهاز الآخر في "
                                       "غيره.\n") +
                        changedelsewhere::overQuestion();
                const bool over = co_await ConfirmDialog::askOverChangedElsewhere(this, QStringLiteral("تعديل من جهاز آخر"),
                                                                                  text, QStringLiteral("حفظ فوقه"));
                if (!self)
                    co_return;
                if (!over)
                    break;
            }
            mine = merged;
            base = stored;
            baseDocument = storedDocument;
        }
    } catch (const std::exception& e) {
        // The debug line takes the server's own words, plain; the message shown says it in Arabic, isolated.
        qCDebug(lcUi).noquote() << QStringLiteral("خطأ في حفظ تنسيقات التقرير: ") + serverText(e);
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        MessageBar::failure(this, QStringLiteral("خطأ في حفظ التنسيق: ") + textdir::isolated(*failure));
    } else if (saved) {
        m_loadedStyleDocument = mine.toJson();
        m_loadedStyles = mine;
        if (!(m_reportStyles == mine)) {
            // The other machine's kinds come in beside this screen's.
            m_reportStyles = mine;
            rebuildFormatTab();
        }
        QString said = QStringLiteral("تم حفظ تنسيق التقرير");
        if (!keptFromElsewhere.isEmpty())
            said += QStringLiteral("، وبقي تنسيق ") + textdir::isolatedList(keptFromElsewhere) +
                    QStringLiteral(" كما غيّره جهاز آخر");
        MessageBar::success(this, said);
    }
    emit saveEnded();
}

void PrintTimetableScreen::selectReportType(const QString& type) {
    if (m_selectedReportType == type)
        m_selectedReportType.reset();
    else
        m_selectedReportType = type;
    rebuildFormatTab();
}

void PrintTimetableScreen::rebuildFormatTab() {
    if (m_isLoadingStyles) {
        m_formatStack->setCurrentIndex(0);
        return;
    }
    const int scrolled = m_formatScroll->verticalScrollBar()->value();
    // A card that had the focus hands it to its successor: the keyboard stays where it was.
    QString focusedCard;
    if (QWidget* focused = QApplication::focusWidget();
        focused && focused->objectName() == QLatin1String("reportTypeCard") && m_formatScroll->isAncestorOf(focused))
        focusedCard = focused->accessibleName();
    QWidget* content = buildFormatContent();
    QWidget* old = m_formatScroll->takeWidget();
    m_formatScroll->setWidget(content);
    if (!focusedCard.isEmpty())
        for (QWidget* card : content->findChildren<QWidget*>(QStringLiteral("reportTypeCard")))
            if (card->accessibleName() == focusedCard)
                card->setFocus(Qt::OtherFocusReason);
    if (old)
        old->deleteLater();
    m_formatScroll->verticalScrollBar()->setValue(scrolled);
    // The cards and fields are made after the save button under them: Tab follows the page instead.
    orderTabsByLayout(this);
    // Saving before a load succeeded would overwrite the stored styles with the defaults.
    m_save->setEnabled(m_stylesLoaded);
    m_save->setToolTip(m_stylesLoaded ? QString() : QStringLiteral("تعذر تحميل التنسيق المحفوظ — أعد المحاولة قبل الحفظ"));
    m_formatStack->setCurrentIndex(1);
}

QWidget* PrintTimetableScreen::buildFormatContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);

    if (m_stylesLoadFailed) {
        auto* failed = new QFrame;
        failed->setObjectName(QStringLiteral("stylesLoadFailed"));
        failed->setStyleSheet(QStringLiteral("#stylesLoadFailed { background: %1; border-radius: 10px; }")
                                  .arg(theme::css(theme::colors::failureGround())));
        auto* row = new QHBoxLayout(failed);
        auto* text = new QLabel(QStringLiteral("تعذر تحميل التنسيق المحفوظ؛ تُعرض القيم الافتراضية والحفظ معطّل حتى يتم التحميل."));
        text->setWordWrap(true);
        text->setStyleSheet(theme::styles::textIn(theme::colors::failureInk()));
        auto* retry = new QPushButton(theme::icon(QStringLiteral("refresh"), QColor(0xB7, 0x1C, 0x1C), 18),
                                      QStringLiteral("إعادة المحاولة"));
        retry->setObjectName(QStringLiteral("retryStylesLoad"));
        connect(retry, &QPushButton::clicked, this, [this] {
            m_isLoadingStyles = true;
            rebuildFormatTab();
            runStylesLoad();
        });
        row->addWidget(text, 1);
        row->addWidget(retry);
        column->addWidget(failed);
    }

    auto* heading = new QLabel(QStringLiteral("أنواع التقارير"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSize(headingFont.pointSize() + 2);
    heading->setFont(headingFont);
    column->addWidget(heading);

    auto* cardsScroll = new QScrollArea;
    cardsScroll->setFocusPolicy(Qt::NoFocus);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setFixedHeight(150);
    auto* cards = new QWidget;
    auto* cardsRow = new QHBoxLayout(cards);
    cardsRow->setContentsMargins(2, 2, 2, 2);
    cardsRow->setSpacing(10);
    for (const QString& type : m_reportTypes) {
        QPointer<PrintTimetableScreen> self = this;
        cardsRow->addWidget(new ReportTypeCard(type, m_selectedReportType == type, [self, type] {
            if (self)
                self->selectReportType(type);
        }));
    }
    cardsRow->addStretch();
    cardsScroll->setWidget(cards);
    column->addWidget(cardsScroll);

    if (!m_selectedReportType) {
        auto* hint = new QWidget;
        auto* hintColumn = new QVBoxLayout(hint);
        auto* icon = new QLabel;
        icon->setPixmap(theme::icon(QStringLiteral("touch_app"), theme::grey500(), 56).pixmap(56, 56));
        icon->setAlignment(Qt::AlignCenter);
        hintColumn->addWidget(icon);
        for (const QString& line : {QStringLiteral("اضغط على أحد أنواع التقارير أعلاه"), QStringLiteral("لعرض خيارات التنسيق")}) {
            auto* l = new QLabel(line);
            l->setAlignment(Qt::AlignCenter);
            l->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
            hintColumn->addWidget(l);
        }
        column->addWidget(hint);
        m_form.clear();
    } else {
        const QString type = *m_selectedReportType;
        auto* strip = new QFrame;
        strip->setObjectName(QStringLiteral("selectedTypeStrip"));
        strip->setStyleSheet(QStringLiteral("#selectedTypeStrip { background: %1; border-radius: 10px; }").arg(kAccent.name()));
        auto* stripRow = new QHBoxLayout(strip);
        auto* icon = new QLabel;
        icon->setPixmap(theme::icon(_iconForFormatTableType(type), Qt::white, 24).pixmap(24, 24));
        auto* name = new QLabel(type);
        name->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        stripRow->addWidget(icon);
        stripRow->addWidget(name, 1);
        column->addWidget(strip);

        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("styleFormCard"));
        card->setStyleSheet(QStringLiteral("#styleFormCard { background: white; border: 1px solid %1; border-radius: 12px; }").arg(theme::css(theme::colors::cardBorder())));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 14, 14, 14);
        QPointer<PrintTimetableScreen> self = this;
        m_form = new ReportStyleFormContent(m_reportStyles.getStyle(type), [self, type](const ReportStyle& style) {
            if (!self)
                return;
            self->m_reportStyles.setStyle(type, style);
            if (self->m_form)
                self->m_form->setStyle(style);
        });
        cardColumn->addWidget(m_form);
        column->addWidget(card);
    }
    column->addStretch();
    return content;
}
