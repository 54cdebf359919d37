#include "ui/substitutions/record_tab_actions.h"

#include "data/models/school.h"
#include "data/models/substitution_records.h"
#include "data/services/database_service.h"
#include "platform/backend_client.h"
#include "logic/providers/classes_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/signin/auth_screen_common.h"
#include "ui/substitutions/record_card_list.h"
#include "utils/week_days.h"

#include <QPushButton>

QCoro::Task<> runRecordCardAction(QWidget* tab, RecordCardModel* cards, QString id, QString action,
                                  RecordCardActions actions) {
    QPointer<QWidget> self(tab);
    cards->setBusy(id, true);
    try {
        const bool confirm = actions.canConfirm && action == QLatin1String("confirm");
        if (confirm || action == QLatin1String("cancel")) {
            const QString status = confirm ? recordstatus::confirmed : recordstatus::cancelled;
            co_await actions.setStatus(status);
        } else if (action == QLatin1String("delete")) {
            const bool yes = co_await ConfirmDialog::ask(tab, QStringLiteral("تأكيد الحذف"), actions.deleteQuestion,
                                                         QStringLiteral("حذف"));
            if (self && yes)
                co_await actions.remove();
        }
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(tab, QStringLiteral("❌ ") + errorText(e));
    }
    if (self)
        cards->setBusy(id, false);
}

QCoro::Task<> storeNewRecord(QWidget* tab, QPushButton* addButton, std::function<QCoro::Task<bool>()> add,
                             std::function<QCoro::Task<>()> reload, QString failed, QString done) {
    QPointer<QWidget> self(tab);
    try {
        addButton->setEnabled(false);
        const bool stored = co_await add();
        if (!self)
            co_return;
        addButton->setEnabled(true);
        if (!stored) {
            MessageBar::failure(tab, failed);
            co_return;
        }
        co_await reload();
        if (self)
            MessageBar::success(tab, done);
    } catch (const std::exception& e) {
        if (self) {
            addButton->setEnabled(true);
            MessageBar::failure(tab, failed + QStringLiteral(": ") + errorText(e));
        }
    }
}

QCoro::Task<> loadWorkDays(QPointer<QWidget> tab, AppServices ctx, QString schoolId, QStringList* workDays,
                           std::function<void()> rebuild) {
    const DatabaseService db(*ctx.client);
    const School school = co_await db.fetchSchoolData(schoolId);
    if (!tab)
        co_return;
    *workDays = normalizeWorkDays(school.workDays);
    rebuild();
}

QCoro::Task<bool> ensureClassesLoaded(QPointer<QWidget> tab, AppServices ctx, QString schoolId) {
    std::optional<QString> failure;
    try {
        if (ctx.classes->classes().isEmpty())
            co_await ctx.classes->fetchClasses(schoolId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure && tab)
        MessageBar::failure(tab, QStringLiteral("❌ ") + *failure);
    co_return !failure;
}

QCoro::Task<> sendTabReport(QWidget* tab, QPushButton* printButton, AppServices ctx, QString schoolId,
                            QString kind, QByteArray document, PrintRequest onPrintRequest) {
    const QPointer<QWidget> where(tab);
    printButton->setEnabled(false);
    co_await ReportSender::send(where, ctx.client->transport(), ctx.reportPageBaseUrl, schoolId, kind, document,
                                onPrintRequest);
    if (where)
        printButton->setEnabled(true);
}
