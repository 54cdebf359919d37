#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

// The system's file choosers behind one replaceable interface, so that tests can answer or cancel
// them without a window. Screens are handed the one they use; the application wires the system's.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The path the user chose to save under, or an empty string when the chooser was cancelled.
    // `extension` limits the choice (without the dot) and is appended when the user leaves it out.
    virtual QCoro::Task<QString> askSavePath(QWidget* parent, QString title, QString suggestedName,
                                             QString extension) = 0;

    // The file the user chose to open, or an empty string when the chooser was cancelled.
    virtual QCoro::Task<QString> askOpenPath(QWidget* parent, QString title, QStringList extensions) = 0;

    // The system's own choosers (Qt's file dialog).
    static FileDialogs& system();
};

// Lets the user choose with `dialogs` where to save a spreadsheet workbook ("حفظ ملف Excel", *.xlsx,
// `fileName` suggested) and writes `bytes` there, replacing any file. Throws std::runtime_error whose text
// (UTF-8) is "فشل حفظ الملف: " followed by the reason, "تم إلغاء العملية" when the user cancelled.
QCoro::Task<void> downloadExcelFile(FileDialogs& dialogs, QByteArray bytes, QString fileName,
                                    QWidget* parent = nullptr);
