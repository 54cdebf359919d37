/*
 * Builds the timetable-generation screen: a stack switches between an idle card, whose fast and
 * professional buttons both call _startGeneration, and a running page with a progress bar,
 * percentage, status line, per-round store summary and log. Handlers write state fields
 * (m_generating, m_progress, m_status, the per-round store values), then redraw copies all of them
 * into the widgets at once. Engine progress is thinned out before it redraws, and a heartbeat
 * timer adds a log line every five seconds while it runs. Each ending sets m_generating false,
 * redraws, moves focus off the run buttons, stops the heartbeat, logs, shows a message and emits
 * generationEnded.
 */
#include "ui/generation/generation_dashboard.h"

#include "logic/providers/classes_provider.h"
#include "utils/arabic_count.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/generation/generation_dialogs.h"
#include "ui/generation/generation_log_view.h"
#include "ui/widgets/headings.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// heartbeatTick counts seconds as five times its ticks, so it assumes this interval.
constexpr int kHeartbeatMs = 5000;
// The least time between engine redraws when neither the label nor the placed count changed.
constexpr int kEngineRedrawMs = 150;
// A progress line goes to the log each time the highest placed count reaches a multiple of this,
// e.g. 400, 800, 1200.
constexpr int kProgressLineEvery = 400;

const QString kCardStyle = QStringLiteral(
    "#generationCard { background: white; border: 1px solid %1; border-radius: 14px; }")
    .arg(theme::css(theme::colors::sectionBorder()));

// Keeps the source's shape and replaces its colour: SourceIn fills only where the source left
// pixels, and their alpha is kept.
QPixmap tinted(const QPixmap& source, const QColor& color) {
    QPixmap out(source.size());
    // The ratio is copied so that a high-DPI picture keeps its size in logical pixels.
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

using headings::boldLabel;

}  // namespace

GenerationDashboard::GenerationDashboard(QString schoolId, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_inputs(std::move(inputs)) {
    // redraw at the end fills the widgets from the starting state, so the idle view shows first.
    setObjectName(QStringLiteral("GenerationDashboard"));
    setLayoutDirection(Qt::RightToLeft);
    buildUi();
    connectWorkflow();
    redraw();
    // The messages of a run (the 8-second diagnostics among them) must not lie over the log's last
    // lines: once the screen stands in its window, they go to the top while the log is where they would be.
    QTimer::singleShot(0, this, [this] { MessageBar::keepClear(m_logView); });
}

GenerationDashboard::~GenerationDashboard() {
    // The timer stops first so that no tick writes to the log while the screen is being taken
    // apart.
    stopHeartbeat();
    // A run still going stops here, before the screen it reports to is taken apart.
    m_workflow.reset();
}

bool GenerationDashboard::heartbeatRunning() const {
    return m_heartbeat && m_heartbeat->isActive();
}

qint64 GenerationDashboard::nowMs() const {
    // The clock in the inputs takes over when set; otherwise a steady timer started on the first
    // call, of which only differences are used.
    if (m_inputs.clock)
        return m_inputs.clock();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

// --- Views

void GenerationDashboard::buildUi() {
    // The title bar sits above the stack with no margins or spacing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* bar = headings::screenTitleBar(QStringLiteral("generationTitleBar"), QStringLiteral("توليد الجدول الآلي"), this);
    layout->addWidget(bar);

    // redraw picks the page by widget, not by index, so the order they are added in does not
    // matter.
    m_views = new QStackedWidget(this);
    m_idle = _idleView();
    m_running = _generatingView();
    m_views->addWidget(m_idle);
    m_views->addWidget(m_running);
    layout->addWidget(m_views, 1);
}

QWidget* GenerationDashboard::_idleView() {
    // The card is centred between equal stretches and capped at 560 pixels wide; the scroll area
    // lets it be reached in a short window.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("generationIdleView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QWidget* card = _engineSection();
    card->setMaximumWidth(560);
    // With factor 100 against 1 on each side the card takes nearly all spare width until its cap.
    row->addWidget(card, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget* GenerationDashboard::_engineSection() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("generationCard"));
    card->setStyleSheet(kCardStyle);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("engineImage"));
    picture->setFixedHeight(80);
    picture->setAlignment(Qt::AlignCenter);
    loadEnginePicture(picture);
    layout->addWidget(picture);

    auto* title = boldLabel(QStringLiteral("محرك الجدول الذكي"), card, 1.3);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* description = new QLabel(
        QStringLiteral("سيقوم النظام بتوزيع الحصص تلقائياً وفق قيود مدمجة في المحرك (تعارض معلم/فصل، قاعات، توزيع المواد، "
                       "عدالة الحصص الأخيرة، والمزيد)."),
        card);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    layout->addWidget(description);

    // Each call adds a button to the card; the professional flag is captured by value for its
    // click.
    const auto modeButton = [&](const QString& text, const QString& icon, const QString& name, bool professional) {
        // The symbol and the words sit in a layout of their own: a styled button that draws both
        // itself puts them apart in a right-to-left window.
        auto* button = new QPushButton(card);
        button->setObjectName(name);
        button->setAccessibleName(text);
        button->setMinimumHeight(48);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(theme::primary().name(), theme::primary().lighter(125).name()));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        row->addStretch(1);
        auto* symbol = new QLabel(button);
        symbol->setPixmap(theme::icon(icon, Qt::white, 22).pixmap(22, 22));
        auto* words = boldLabel(text, button, 1.1);
        words->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        for (QLabel* part : {symbol, words}) {
            // The symbol and words let mouse events through, so a click anywhere on them reaches
            // the button.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(part);
        }
        row->addStretch(1);
        // Both buttons call _startGeneration; only the flag differs.
        connect(button, &QPushButton::clicked, this, [this, professional] { _startGeneration(professional); });
        layout->addWidget(button);
    };
    modeButton(QStringLiteral("توليد سريع"), QStringLiteral("bolt"), QStringLiteral("fastGenerationButton"), false);
    modeButton(QStringLiteral("توليد احترافي"), QStringLiteral("star"), QStringLiteral("professionalGenerationButton"),
               true);

    auto* box = new QFrame(card);
    box->setObjectName(QStringLiteral("generationModesBox"));
    box->setStyleSheet(QStringLiteral("#generationModesBox { background: %1; border-radius: 10px; }")
                           .arg(theme::css(theme::colors::modesGround())));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout;
    auto* info = new QLabel(box);
    info->setPixmap(theme::icon(QStringLiteral("info"), theme::primary(), 20).pixmap(20, 20));
    head->addWidget(info);
    head->addWidget(boldLabel(QStringLiteral("الفرق بين النوعين:"), box));
    head->addStretch(1);
    boxLayout->addLayout(head);
    for (const QString& line : {QStringLiteral("⚡ التوليد السريع: سريع لكن قد يتكدس في أيام معينة"),
                                QStringLiteral("⭐ التوليد الاحترافي: أبطأ قليلاً لكن توزيع متوازن ومريح")}) {
        auto* label = new QLabel(line, box);
        label->setWordWrap(true);
        boxLayout->addWidget(label);
    }
    layout->addWidget(box);
    return card;
}

void GenerationDashboard::loadEnginePicture(QLabel* picture) {
    // The icon shows at once and stays whenever the remote picture is missing, is not http or
    // https, or fails to load.
    const QPixmap fallback = theme::icon(QStringLiteral("wand_stars"), theme::primary(), 80).pixmap(80, 80);
    picture->setPixmap(fallback);
    const QUrl url(m_inputs.engineImageUrl.trimmed());
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    // Parented to the label, so the manager goes away with it.
    auto* manager = new QNetworkAccessManager(picture);
    QNetworkRequest request(url);
    // A transfer that stalls for ten seconds ends with an error and the fallback stays.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager->get(request);
    QPointer<QLabel> target = picture;
    // The label is the connection's context, so the handler does not run once the label is
    // destroyed.
    connect(reply, &QNetworkReply::finished, picture, [reply, target] {
        reply->deleteLater();
        QPixmap loaded;
        // A network error, bytes that are not an image, or a label already gone all leave the
        // fallback in place.
        if (reply->error() != QNetworkReply::NoError || !loaded.loadFromData(reply->readAll()) || !target)
            return;
        // Scaled to the same 80-pixel height as the fallback and tinted in the primary colour.
        target->setPixmap(tinted(loaded.scaledToHeight(80, Qt::SmoothTransformation), theme::primary()));
    });
}

QWidget* GenerationDashboard::_generatingView() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("generationRunningView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 20, 24, 20);
    auto* content = new QWidget(page);
    content->setMaximumWidth(620);
    outer->addStretch(1);
    outer->addWidget(content, 100);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_bar = new QProgressBar(content);
    m_bar->setObjectName(QStringLiteral("generationProgress"));
    // The range of 1000 gives redraw steps of a tenth of a percent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(10);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %2; border: none; border-radius: 5px; }"
                                        "QProgressBar::chunk { background: %1; border-radius: 5px; }")
                             .arg(theme::primary().name(), theme::css(theme::colors::sectionBorder())));
    column->addWidget(m_bar);

    m_percent = boldLabel(QString(), content, 1.4);
    m_percent->setObjectName(QStringLiteral("generationPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    column->addWidget(m_percent);

    m_statusLabel = boldLabel(QString(), content);
    m_statusLabel->setObjectName(QStringLiteral("generationStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);  // a failure's reason may quote a backend's message
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    column->addWidget(m_statusLabel);

    auto* summary = new QFrame(content);
    summary->setObjectName(QStringLiteral("generationStoreSummary"));
    summary->setStyleSheet(QStringLiteral("#generationStoreSummary { background: white; border: 1px solid %1;"
                                          " border-radius: 10px; }")
                               .arg(theme::css(theme::colors::sectionBorder())));
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(14, 10, 14, 10);
    summaryLayout->addWidget(boldLabel(QStringLiteral("ملخص المخزن بعد التوليد"), summary));
    // Filled by redraw with one line per round.
    m_roundLines = new QVBoxLayout;
    summaryLayout->addLayout(m_roundLines);
    column->addWidget(summary);

    m_logView = new GenerationLogView(content);
    column->addWidget(m_logView);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QString GenerationDashboard::roundSummaryLine(int round) const {
    // A round without a final store count shows "…". Otherwise: its count, then "(+n …)" only when
    // the greedy fill added at least one, then the count before the greedy fill only when one is
    // known. Example: final 120, added 5, after engine 115 gives all three parts; added 0 and
    // after engine -1 give the count alone.
    const int final = m_finalStore.value(round, -1);
    if (final < 0)
        return QStringLiteral("…");
    QString line = arabiccount::count(final, arabiccount::period()) + QStringLiteral(" في المخزن");
    const int added = m_greedyFillAdditions.value(round, 0);
    if (added >= 1)
        line += QStringLiteral(" (+") + QString::number(added) + QStringLiteral(" وُزعت تكميلياً)");
    const int afterEngine = m_storeAfterEngine.value(round, -1);
    if (afterEngine >= 0)
        line += QStringLiteral(" — قبل الملء التكميلي: ") + QString::number(afterEngine);
    return line;
}

void GenerationDashboard::redraw() {
    m_views->setCurrentWidget(m_generating ? m_running : m_idle);
    // Progress is clamped before it is scaled to the bar's 0 to 1000, e.g. 0.4567 gives 457; the
    // percentage text is rounded without a clamp, 46%.
    m_bar->setValue(int(std::lround(std::clamp(m_progress, 0.0, 1.0) * 1000)));
    m_percent->setText(QString::number(std::lround(m_progress * 100)) + QStringLiteral("%"));
    m_statusLabel->setText(m_status);

    // The round lines are all deleted and rebuilt on each redraw; taking item 0 until none is left
    // empties the layout.
    while (QLayoutItem* item = m_roundLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Rounds are numbered from 0 up to the size of m_finalStore.
    for (int r = 0; r < m_finalStore.size(); ++r) {
        // The mark keeps a line that starts with a digit or "…" a right-to-left paragraph.
        auto* line = new QLabel(QChar(0x200F) + roundSummaryLine(r));
        line->setObjectName(QStringLiteral("generationRoundLine"));
        line->setWordWrap(true);
        // The chosen round is drawn in demi-bold and the primary colour.
        if (r == m_chosenRound) {
            QFont f = line->font();
            f.setWeight(QFont::DemiBold);
            line->setFont(f);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary().name()));
        }
        m_roundLines->addWidget(line);
    }
    // The log panel takes half the window's height, within 380 to 640.
    const int windowHeight = window() ? window()->height() : height();
    m_logView->setFixedHeight(std::clamp(windowHeight / 2, 380, 640));
}

// --- Log, progress and heartbeat

void GenerationDashboard::_addLog(const QString& line) {
    // m_log keeps the text as well as the view showing it.
    m_log.append(line);
    m_logView->appendLine(line);
    // Each line schedules its own scroll; the timer dies with the screen.
    QTimer::singleShot(100, this, [this] {
        // Scrolls only while the log view has a view to scroll.
        if (m_logView->hasView())
            m_logView->animateToEnd();
    });
}

void GenerationDashboard::_onMultiAttemptEngineProgress(int attempt, int placed, int total, const QString& label,
                                                         double fraction) {
    // A new attempt starts its counts afresh, so its bar does not begin at the last attempt's
    // best.
    if (attempt != m_lastEngineAttempt) {
        m_lastEngineAttempt = attempt;
        m_highestPlaced = 0;
        m_lastEngineLabel.reset();
        m_lastPlaced = -1;
    }
    // The highest count within the attempt is kept, and when a total is known the fraction comes
    // from it, so the bar never goes back when the engine's placed count dips.
    m_highestPlaced = std::max(m_highestPlaced, placed);
    if (total > 0)
        fraction = std::clamp(double(m_highestPlaced) / total, 0.0, 1.0);

    const qint64 now = nowMs();
    const bool complete = total > 0 && placed >= total;
    const bool timeDue = !m_lastEngineRedraw || now - *m_lastEngineRedraw >= kEngineRedrawMs;
    const bool changed = m_lastEngineLabel != label || placed != m_lastPlaced;
    // Skips the redraw only when the run is not complete, less than 150 ms passed since the last
    // one, and neither the label nor the placed count changed.
    if (!complete && !timeDue && !changed)
        return;
    m_lastEngineRedraw = now;
    m_lastEngineLabel = label;
    m_lastPlaced = placed;

    // Example: attempt 0 with fraction 0.5 gives 0.12 + 0.58 × 0.5 = 0.41, shown as 41%.
    m_progress = 0.12 + 0.58 * (attempt + fraction) / 1;
    m_status = label + QLatin1Char('\n') + QStringLiteral("(") + QString::number(m_highestPlaced) + QStringLiteral(" / ") +
               QString::number(total) + QStringLiteral(" فترة)");
    redraw();
    // A complete run always logs; otherwise a line is logged only when the time is due and the
    // highest count is an exact multiple of 400, so a multiple passed between two calls logs
    // nothing.
    if (complete)
        _addLog(QStringLiteral("✨ اكتمال المحرك (") + QString::number(placed) + QStringLiteral(" / ") +
                QString::number(total) + QStringLiteral(" فترة)."));
    else if (timeDue && m_highestPlaced > 0 && m_highestPlaced % kProgressLineEvery == 0)
        _addLog(QStringLiteral("✨ التقدّم: ") + QString::number(m_highestPlaced) + QStringLiteral(" / ") +
                QString::number(total) + QStringLiteral(" (") + QString::number(int(fraction * 100)) + QStringLiteral("%)"));
}

void GenerationDashboard::startHeartbeat() {
    // Stopping first keeps a single timer even if a run is started twice.
    stopHeartbeat();
    m_heartbeat = new QTimer(this);
    m_heartbeat->setInterval(kHeartbeatMs);
    connect(m_heartbeat, &QTimer::timeout, this, &GenerationDashboard::heartbeatTick);
    m_heartbeat->start();
}

void GenerationDashboard::stopHeartbeat() {
    if (m_heartbeat) {
        m_heartbeat->stop();
        // deleteLater instead of delete; the pointer is cleared at once, so heartbeatRunning
        // reports false from here on.
        m_heartbeat->deleteLater();
        m_heartbeat = nullptr;
    }
}

void GenerationDashboard::heartbeatTick() {
    // Even ticks log the seconds passed, e.g. tick 2 logs 10 and tick 4 logs 20; odd ticks log a
    // short line without a count.
    ++m_heartbeatTicks;
    if (m_heartbeatTicks % 2 == 0)
        _addLog(QStringLiteral("⏳ جاري المعالجة... (") + QString::number(5 * m_heartbeatTicks) + QStringLiteral(" ثانية)"));
    else
        _addLog(QStringLiteral("🔄 النظام يعمل..."));
}

// --- Endings

void GenerationDashboard::_showError(const QString& message) {
    // A leading "Exception:" and the spaces after it are removed, e.g. "Exception: timeout" shows
    // as "timeout".
    static const QRegularExpression prefix(QStringLiteral("^Exception:\\s*"));
    QString text = message;
    text.remove(prefix);
    m_generating = false;
    m_status = QStringLiteral("خطأ");
    // An error resets the bar to zero, with "خطأ" as the status.
    m_progress = 0;
    redraw();
    leaveTheRunButtons();
    stopHeartbeat();
    _addLog(QStringLiteral("❌ خطأ: ") + text);
    MessageBar::info(this, text);
    emit generationEnded();
}

void GenerationDashboard::endWithoutSaving(const QString& reason) {
    m_generating = false;
    // The reason becomes the status line as well as the log line and the message.
    m_status = reason;
    m_progress = 0;
    redraw();
    leaveTheRunButtons();
    stopHeartbeat();
    _addLog(QStringLiteral("⛔ ") + reason);
    MessageBar::info(this, reason);
    emit generationEnded();
}

void GenerationDashboard::endSavedWithFailureAfter(const QString& error) {
    const QString text = QStringLiteral("تم حفظ الجدول، لكن تعذّر إكمال ما بعد الحفظ: ") + error;
    m_generating = false;
    m_status = QStringLiteral("تم حفظ الجدول");
    // The bar shows full, as the table was saved; the message stays for 8000 ms so its longer text
    // can be read.
    m_progress = 1.0;
    redraw();
    leaveTheRunButtons();
    stopHeartbeat();
    _addLog(QStringLiteral("⚠️ ") + text);
    MessageBar::info(this, text, 8000);
    emit generationEnded();
}

void GenerationDashboard::_showSuccessDialog(std::optional<int> storeCount, bool shortfall,
                                             const GenerationSuccessNotes& notes) {
    // Over the report when one is shown: the keyboard goes back to the report once this closes, not to the
    // screen beneath.
    QPointer<GenerationUnplacedReportDialog> report = m_report;
    // The report counts as the parent only while it is still open and visible.
    QWidget* parent = report && report->isVisible() ? static_cast<QWidget*>(report) : this;
    auto* dialog = new GenerationSuccessDialog(parent, storeCount, shortfall, notes);
    // Focus goes back to the report only when the dialog was opened over it and the report is
    // still visible.
    if (parent != this)
        connect(dialog, &QDialog::finished, report, [report] {
            if (report && report->isVisible())
                report->takeKeyboard();
        });
    // open shows the dialog as window-modal and returns at once; nothing here waits for it.
    dialog->open();
}

void GenerationDashboard::_showUnplacedReportDialog(const QList<UnplacedLessonReport>& reports, int engineTotal,
                                                    int engineLines) {
    auto* dialog = new GenerationUnplacedReportDialog(this, reports, engineTotal, engineLines);
    // Kept so that a later success dialog can open over this report.
    m_report = dialog;
    dialog->show();
}

void GenerationDashboard::leaveTheRunButtons() {
    // The button that started a run would take the focus back when the idle view returns (the stack gives
    // a page back the focus it had), and Enter meant for a closing dialog would start another run: the
    // screen itself holds the focus instead, where keys start nothing.
    QWidget* focused = window()->focusWidget();
    // Focus held outside this screen is left where it is; nothing changes.
    if (focused && focused != this && !isAncestorOf(focused))
        return;
    if (focused && focused != this)
        focused->clearFocus();
    // The screen takes focus even when nothing held it before.
    setFocus(Qt::OtherFocusReason);
}
