/*
 * Builds the shared frame of a timetable screen and drives it. addLoadPages lays a page stack over
 * a reserved message strip and fills the stack's first two indexes with the loading and error
 * pages. showLoadState then switches between those pages and the screen's own ready page. The
 * save-button helpers create, update and position a floating BusyButton above the editor. The
 * caller must keep the returned stack and error label, because showLoadState needs both on every
 * call.
 */
#include "ui/timetable/load_pages.h"

#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/text_direction.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

timetablescreen::LoadPages timetablescreen::addLoadPages(QWidget* screen, std::function<void()> retry) {
    // With no margins or spacing, the stack fills the screen and the strip sits directly under it.
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pages = new QStackedWidget(screen);
    column->addWidget(pages);
    // The messages' own band under the pages: a message never moves the grid or the save button.
    auto* messages = new QWidget(screen);
    messages->setObjectName(QStringLiteral("messageStrip"));
    MessageBar::reserveStrip(messages);
    column->addWidget(messages);

    // The order of the two addWidget calls below puts the loading page at index 0 and the error
    // page at index 1; showLoadState depends on those indexes.
    auto* loading = new QWidget(pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    // A 0 to 0 range puts the bar in busy mode, with no value to show.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    // Equal stretches above and below keep the bar vertically centred at any height.
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    pages->addWidget(loading);

    auto* error = new QWidget(pages);
    auto* errorColumn = new QVBoxLayout(error);
    QLabel* errorText = textdir::plainLabel(QString(), error);  // a backend's message
    errorText->setObjectName(QStringLiteral("loadError"));
    errorText->setWordWrap(true);
    errorText->setAlignment(Qt::AlignCenter);
    auto* retryButton = new QPushButton(QStringLiteral("إعادة المحاولة"), error);
    retryButton->setObjectName(QStringLiteral("retryLoad"));
    // The screen is the connection's context, so retry is no longer called once the screen is
    // destroyed.
    QObject::connect(retryButton, &QPushButton::clicked, screen, std::move(retry));
    errorColumn->addStretch(1);
    errorColumn->addWidget(errorText);
    errorColumn->addWidget(retryButton, 0, Qt::AlignCenter);
    errorColumn->addStretch(1);
    pages->addWidget(error);
    return {pages, errorText};
}

void timetablescreen::showLoadState(QStackedWidget* pages, QLabel* errorText, bool loading,
                                    const std::optional<QString>& loadError, int readyPage) {
    // Loading takes priority over an error, so a stale loadError stays hidden while loading is
    // true. An error whose message is empty still switches to page 1 and shows only the prefix.
    if (loading)
        pages->setCurrentIndex(0);
    else if (loadError) {
        errorText->setText(QStringLiteral("تعذّر تحميل الجدول: ") + *loadError);
        pages->setCurrentIndex(1);
    } else
        pages->setCurrentIndex(readyPage);
}

BusyButton* timetablescreen::makeSaveButton(QWidget* screen, const QString& background, std::function<void()> save) {
    auto* button = new BusyButton(QStringLiteral("حفظ التعديلات"), screen);
    button->setObjectName(QStringLiteral("saveButton"));
    button->setIcon(theme::icon(QStringLiteral("save"), Qt::white));
    // background is spliced into the sheet as it is, so it must be a CSS colour; the disabled look
    // uses the theme's disabled colour instead.
    button->setStyleSheet(QStringLiteral("QPushButton { background: ") + background +
                          QStringLiteral("; color: white; border: none; border-radius: 22px; padding: 10px 22px;"
                                         " font-weight: bold; } QPushButton:disabled { background: ") +
                          theme::css(theme::colors::disabledText()) + QStringLiteral("; }"));
    // The busy label is the button's own, so that the spinner stands beside it, not over it.
    button->setBusyText(QStringLiteral("جاري الحفظ..."));
    QObject::connect(button, &QPushButton::clicked, screen, std::move(save));
    return button;
}

void timetablescreen::updateSaveButton(BusyButton* save, bool saving, bool enabled) {
    // The busy state is applied first. Only when saving is false does enabled decide whether the
    // button can be pressed.
    save->setBusy(saving);
    // While busy the button stays disabled whatever the screen allows.
    if (!saving)
        save->setEnabled(enabled);
}

void timetablescreen::placeSaveButton(QWidget* screen, BusyButton* save, int bottomGap, QWidget* overlay) {
    // The button is resized to its hint first, so the geometry below matches the current label.
    save->adjustSize();
    const QSize s = save->sizeHint();
    // In a right-to-left screen the button sits 24 pixels from the left edge. Otherwise its right
    // edge is 24 pixels from the right edge: a 1000 pixel screen and a 180 pixel button give x =
    // 796.
    const int x = screen->isRightToLeft() ? 24 : screen->width() - s.width() - 24;
    save->setGeometry(x, screen->height() - s.height() - bottomGap, s.width(), s.height());
    // A message at the bottom would hide the button for as long as it stands: it goes to the top instead.
    if (save->isVisible())
        MessageBar::keepClear(save);
    // Raising the button and then the overlay leaves the overlay above the button, with both above
    // the editor.
    save->raise();
    overlay->raise();
}

void timetablescreen::showCarryCancelled(QWidget* screen) {
    // A closable, floating neutral message on grey, with the duration value 2000.
    Message m{QStringLiteral("تم الإلغاء ❌"), MessageTone::Neutral, 2000};
    m.closable = true;
    m.floating = true;
    m.background = theme::grey700();
    MessageBar::show(screen, m);
}
