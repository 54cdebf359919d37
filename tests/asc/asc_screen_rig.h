#pragma once

#include "ui/shell/screen_inputs.h"
#include "../support/backend_test_session.h"
#include "../support/run_task.h"
#include "../support/test_services.h"

#include "ui/asc/asc_import_screen.h"
#include "ui/widgets/message_bar.h"

#include <QTest>
#include <QWidget>

// An import screen over its own providers, on the owner's client (or another client of the owner's), shown
// and with its lookups read.
struct AscScreenRig : TestServices {
    explicit AscScreenRig(OwnerSession& s) : AscScreenRig(s, s.client()) {}
    AscScreenRig(OwnerSession& s, BackendClient& client) : TestServices(client) {
        screen = new AscImportScreen(s.schoolId(), ascImportInputs(services), &window);
        window.resize(1000, 700);
        window.show();
        for (int i = 0; i < 500 && !screen->lookupsReady(); ++i)
            QTest::qWait(10);
    }
    QString lastMessage() { return MessageBar::of(&window)->current().text; }
    bool imported(AscImportScreen::Tab tab, int row) const {
        return screen->model(tab)->index(row).data(AscItemsModel::ImportedRole).toBool();
    }
    QString note(AscImportScreen::Tab tab, int row) const {
        return plain(screen->model(tab)->index(row).data(AscItemsModel::NoteRole).toString());
    }
    void importEveryTab() const {
        for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                         AscImportScreen::ClassroomsTab, AscImportScreen::PlanTab})
            runTask(screen->importAll(tab));
        runTask(screen->_importAllSlots());
    }
    // The text without the direction marks and isolates that keep names in their order.
    static QString plain(QString text) {
        for (const char16_t mark : {u'\u200E', u'\u200F', u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\u2060'})
            text.remove(QChar(mark));
        return text;
    }

    QWidget window;
    AscImportScreen* screen = nullptr;
};
