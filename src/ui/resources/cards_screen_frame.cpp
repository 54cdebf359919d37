#include "ui/resources/cards_screen_frame.h"
#include "ui/widgets/text_direction.h"

#include "data/services/school_repository.h"
#include "logic/providers/change_notifier.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/branding_color.h"
#include "ui/resources/floating_add_button.h"
#include "ui/resources/name_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "data/services/table_access.h"
#include "platform/backend_error.h"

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

void CardsScreenFrame::start(const SchoolRepository* school, ChangeNotifier* provider, bool onlyIfShown) {
    connect(provider, &ChangeNotifier::changed, this, [this] { rebuild(); });
    applyAccent();
    rebuild();
    QTimer::singleShot(0, this, [this, school, onlyIfShown] {
        if (onlyIfShown && !isVisible())
            return;
        load();
        loadBrandingColor(this, *school, this->schoolId, [this](QColor c) {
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

void CardsScreenFrame::showStoredRecords() {
    load();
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
                                              std::function<QCoro::Task<>(QString name, QString base)> write) {
    QPointer<CardsScreenFrame> self(this);
    QString shownName = current;
    bool typedBefore = false;
    // A question about another machine's change that is not answered "حفظ فوقه" comes back here, the
    // dialog holding what the user typed.
    for (;;) {
        const std::optional<QString> name = co_await NameDialog::ask(this, title, label, shownName, typedBefore);
        if (!self || !name || name->isEmpty())
            co_return;
        // The name left as it was is no edit: nothing is written, and nothing stored elsewhere is asked
        // about; the card shows the name as stored.
        if (*name == current) {
            showStoredRecords();
            co_return;
        }
        std::function<QCoro::Task<>(Json)> request = [write, typed = *name](Json base) {
            return write(typed, json::textOf(base).value_or(QString()));
        };
        std::function<QString(const Json&)> shown = [](const Json& v) {
            return textdir::isolated(json::textOf(v).value_or(QString()));
        };
        QCoro::Task<StaleWriteOutcome> writing =
            writeAskingOverStale(label, Json(current.toStdString()), Json(name->toStdString()), std::move(shown),
                                 std::move(request), QStringLiteral("فشل الحفظ: "));
        const StaleWriteOutcome outcome = co_await writing;
        if (!self || outcome != StaleWriteOutcome::BackToDialog)
            co_return;
        shownName = *name;
        typedBefore = true;
    }
}

QCoro::Task<CardsScreenFrame::StaleWriteOutcome> CardsScreenFrame::writeAskingOverStale(
    QString label, Json base, Json wanted, std::function<QString(const Json&)> shown,
    std::function<QCoro::Task<>(Json base)> write, QString prefix) {
    QPointer<CardsScreenFrame> self(this);
    for (;;) {
        std::optional<QString> failure;
        std::optional<Json> storedNow;
        try {
            QCoro::Task<> writing = write(base);
            co_await writing;
        } catch (const StaleRowError& e) {
            storedNow = e.fields().isEmpty() ? Json(nullptr) : e.fields().first().stored;
        } catch (const std::exception& e) {
            failure = textdir::isolated(errorText(e));
        }
        if (!self)
            co_return StaleWriteOutcome::Done;
        showStoredRecords();
        if (failure) {
            MessageBar::failure(this, prefix + *failure);
            co_return StaleWriteOutcome::Done;
        }
        if (!storedNow)
            co_return StaleWriteOutcome::Done;
        const QString text = QStringLiteral("غيّر جهاز آخر هذا السجل منذ فتحه:\n• ") +
                             changedelsewhere::fieldLine(label, shown(base), shown(*storedNow), shown(wanted)) +
                             QLatin1Char('\n') + changedelsewhere::overQuestion();
        const bool over = co_await ConfirmDialog::askOverChangedElsewhere(this, QStringLiteral("تعديل من جهاز آخر"), text,
                                                                          QStringLiteral("حفظ فوقه"));
        if (!self)
            co_return StaleWriteOutcome::Done;
        if (!over)
            co_return StaleWriteOutcome::BackToDialog;
        base = *storedNow;
    }
}
