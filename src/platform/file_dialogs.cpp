#include "platform/file_dialogs.h"
#include "platform/dialog_closing.h"

#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace {

QString filterFor(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    return patterns.join(u' ');
}

class SystemFileDialogs final : public FileDialogs {
public:
    QCoro::Task<QString> askSavePath(QWidget* parent, QString title, QString suggestedName,
                                     QString extension) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(filterFor({extension}));
        dialog->setDefaultSuffix(extension);
        dialog->selectFile(suggestedName);
        auto result = co_await run(dialog);
        co_return result;
    }

    QCoro::Task<QString> askOpenPath(QWidget* parent, QString title, QStringList extensions) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!extensions.isEmpty())
            dialog->setNameFilter(filterFor(extensions));
        auto result = co_await run(dialog);
        co_return result;
    }

private:
    static QCoro::Task<QString> run(QPointer<QFileDialog> dialog)
    {
        dialog->setWindowModality(Qt::WindowModal);
        // Qt's own dialog opens too small for right-to-left labels: its buttons would be cut off.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 480)));
        dialog->open();
        const std::optional<int> closed = co_await dialogClosing(dialog.data());
        const int result = closed.value_or(QDialog::Rejected);
        if (!dialog)
            co_return QString();
        const QStringList files = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || files.isEmpty())
            co_return QString();
        co_return files.first();
    }
};

}  // namespace

FileDialogs& FileDialogs::system()
{
    static SystemFileDialogs dialogs;
    return dialogs;
}

QCoro::Task<void> downloadExcelFile(FileDialogs& dialogs, QByteArray bytes, QString fileName, QWidget* parent)
{
    const QString prefix = QStringLiteral("فشل حفظ الملف: ");
    QString reason;
    try {
        const QString path = co_await dialogs.askSavePath(parent, QStringLiteral("حفظ ملف Excel"), fileName,
                                                           QStringLiteral("xlsx"));
        if (path.isEmpty()) {
            reason = QStringLiteral("تم إلغاء العملية");
        } else {
            // Written beside the target and renamed over it, so a failed write never leaves half a file.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                reason = file.errorString();
            else
                co_return;
        }
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    throw std::runtime_error((prefix + reason).toStdString());
}
