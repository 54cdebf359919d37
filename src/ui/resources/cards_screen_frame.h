#pragma once

#include "ui/widgets/card_grid_view.h"
#include "ui/resources/list_cards_model.h"

#include "utils/json.h"

#include <QCoroTask>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class ChangeNotifier;
class QPushButton;
class SchoolRepository;

// The measures the list screens' grids share: at most 10 columns, margin 20, a frame of 2 with radius 10
// that fades in within 120 ms, the dragged card at 40 %.
CardGridView::Numbers listScreenGridNumbers(int tileHeight, int minTileWidth, int spacing);

// The names and texts of one list screen's frame.
struct CardsScreenLook {
    QString screenName;  // the screen's object name
    QString cardsName;   // the grid's object name
    CardGridView::Numbers numbers;
    QString addIcon;
    QString addLabel;
    QString addName;  // the add button's object name
};

// The frame of a list screen over one provider's records: the card grid filling the screen, the
// floating add button, the accent of both (the school's branding colour, read after the first frame
// with the records), and the writes started from a card with their failure shown on the message bar.
// The screen sets the grid's delegate, wires the add button and the cards' buttons, then calls start().
class CardsScreenFrame : public QWidget {
    Q_OBJECT
public:
    const QString schoolId;

    CardGridView* view() const { return m_view; }
    QPushButton* addButton() const { return m_addButton; }
    QColor accentColor() const { return m_accent; }

protected:
    CardsScreenFrame(QString schoolId, const CardsScreenLook& look, QWidget* parent);

    // Redraws whenever `provider` notifies and draws now; after the first frame, loads the records
    // (a failed load leaves the grid as it was) and reads the branding colour through `school`. With
    // `onlyIfShown`, a screen no longer shown by then loads nothing.
    void start(const SchoolRepository* school, ChangeNotifier* provider, bool onlyIfShown = false);

    virtual void rebuild() = 0;
    virtual QCoro::Task<> fetchRecords() = 0;
    // Stores the order the provider's list now has; throws when it cannot.
    virtual QCoro::Task<> writeOrder() = 0;

    QCoro::Task<> saveOrder();
    // Reads the records again, after a write from a card: the cards show the rows as stored (another
    // machine's change of a field this write left alone, or kept on its question), never what the screen
    // held before. A failed read leaves them as they are.
    void showStoredRecords();
    // Runs `request`; its failure is shown as `prefix` + the error while the screen is still shown.
    QCoro::Task<> runShowingFailure(std::function<QCoro::Task<>()> request, QString prefix);
    // Asks for a new name under `title` and `label`, starting from `current`, and stores it with
    // `write`; a dismissed or empty answer writes nothing. When another machine changed the name and the
    // user keeps that, the dialog comes back with what was typed.
    // `write` takes the typed name and the name it replaces as stored (at first `current`). Pressed with a
    // name, changed or not, the records are read again (showStoredRecords).
    QCoro::Task<> renameRecord(QString title, QString label, QString current,
                               std::function<QCoro::Task<>(QString name, QString base)> write);
    enum class StaleWriteOutcome {
        Done,          // written, or a failure shown
        BackToDialog,  // another machine's change kept: the caller shows its dialog again with the edit
    };
    // Runs `write` based on `base`, the value the screen showed; when another machine changed it since
    // (StaleRowError), asks with the values named (`shown`) whether to save over it and, on yes, writes again
    // based on the stored value. Other failures are shown as `prefix` + the error. However it ends, the
    // records are read again (showStoredRecords).
    QCoro::Task<StaleWriteOutcome> writeAskingOverStale(QString label, Json base, Json wanted, std::function<QString(const Json&)> shown,
                                       std::function<QCoro::Task<>(Json base)> write, QString prefix);

    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> load();
    void applyAccent();

    QColor m_accent;
    CardGridView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
};

// A list screen of `Record` cards in the order of the provider's list: a drop of a card onto another
// moves it there in that list, redraws and stores the order.
template <class Record>
class RecordCardsScreen : public CardsScreenFrame {
public:
    using Model = ListCardsModel<Record>;

    Model* model() const { return m_model; }

    void _onReorder(int from, int to) {
        if (!moveCard(records(), from, to))
            return;
        rebuild();
        saveOrder();
    }

protected:
    RecordCardsScreen(QString schoolId, const CardsScreenLook& look, QWidget* parent)
        : CardsScreenFrame(std::move(schoolId), look, parent), m_model(new Model(this)) {
        view()->setModel(m_model);
        connect(view(), &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
            if (ids.isEmpty() || !target.isValid())
                return;
            const int from = indexOfRecord(records(), ids.front());
            if (from >= 0)
                _onReorder(from, target.row());
        });
    }

    // The provider's list, which a drop reorders in place.
    virtual QList<Record>& records() = 0;

    void rebuild() override { m_model->setRecords(records()); }

private:
    Model* m_model;
};
