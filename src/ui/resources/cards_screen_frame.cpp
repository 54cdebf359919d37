#include "ui/resources/cards_screen_frame.h"
#include "ui/widgets/text_direction.h"

#include "data/services/database_service.h"
#include "logic/providers/change_notifier.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/branding_color.h"
#include "ui/resources/floating_add_button.h"
#include "ui/resources/name_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

CardGridView::Numbers listScreenGridNumbers(int tileHeight, int minTileWidth, int spacing) {
    CardGridView::Numbers n;
    n.maxColumns = 10;
    n.tileHeight = tileHeight;
    n.minTileWidth = minTileWidth;
    n.padding = 20;
    n.spacing = spacing;
    n.frameWidth = 2;
    n.frameRadius = 10;
    n.hoverFadeMs = 120;
    n.fadedOpacity = 0.4;
    n.frameGround = false;
    return n;
}

CardsScreenFrame::CardsScreenFrame(QString schoolId, const CardsScreenLook& look, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_accent(defaultAccentColor()) {
    setObjectName(look.screenName);
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new CardGridView(this);
    m_view->setObjectName(look.cardsName);
    m_view->setNumbers(look.numbers);
    column->addWidget(m_view);
    m_addButton = floatingAddButton(look.addIcon, look.addLabel, this);
    m_addButton->setObjectName(look.addName);
}

void CardsScreenFrame::start(BackendClient* client, ChangeNotifier* provider, bool onlyIfShown) {
    connect(provider, &ChangeNotifier::changed, this, [this] { rebuild(); });
    applyAccent();
    rebuild();
    QTimer::singleShot(0, this, [this, client, onlyIfShown] {
        if (onlyIfShown && !isVisible())
            return;
        load();
        loadBrandingColor(this, SchoolRepository(*client), this->schoolId, [this](QColor c) {
            m_accent = c;
            applyAccent();
        });
    });
}

QCoro::Task<> CardsScreenFrame::load() {
    try {
        co_await fetchRecords();
    } catch (const std::exception&) {
        // A failed load leaves the grid as it was.
    }
}

void CardsScreenFrame::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void CardsScreenFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

QCoro::Task<> CardsScreenFrame::runShowingFailure(std::function<QCoro::Task<>()> request, QString prefix) {
    QPointer<CardsScreenFrame> self(this);
    std::optional<QString> failure;
    try {
        co_await request();
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (self && failure)
        MessageBar::failure(this, prefix + *failure);
}

QCoro::Task<> CardsScreenFrame::saveOrder() {
    std::function<QCoro::Task<>()> request = [this] { return writeOrder(); };
    return runShowingFailure(std::move(request), QStringLiteral("فشل تحديث الترتيب: "));
}

QCoro::Task<> CardsScreenFrame::renameRecord(QString title, QString label, QString current,
                                              std::function<QCoro::Task<>(QString)> write) {
    QPointer<CardsScreenFrame> self(this);
    const std::optional<QString> name = co_await NameDialog::ask(this, title, label, current);
    if (!self || !name || name->isEmpty())
        co_return;
    std::function<QCoro::Task<>()> request = [write, typed = *name] { return write(typed); };
    co_await runShowingFailure(std::move(request), QStringLiteral("فشل الحفظ: "));
}
