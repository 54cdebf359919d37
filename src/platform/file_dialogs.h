#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

// The system's file choosers behind one replaceable interface, so that tests can answer or cancel
// them without a window.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The path the user chose to save under, or an empty string when the chooser was cancelled.
    // `extension` limits the choice (without the dot) and is appended when the user leaves it out.
    virtual QCoro::Task<QString> askSavePath(QWidget* parent, QString title, QString suggestedName,
                                             QString extension) = 0;

    // The file the user chose to open, or an empty string when the chooser was cancelled.
    virtual QCoro::Task<QString> askOpenPath(QWidget* parent, QString title, QStringList extensions) = 0;

    // The choosers in use: the system's unless a test installed others.
    static FileDialogs& current();
    // Installs `dialogs` (not owned; null restores the system's choosers).
    static void setCurrent(FileDialogs* dialogs);
};

// Lets the user choose where to save a spreadsheet workbook ("حفظ ملف Excel", *.xlsx, `fileName`
// suggested) and writes `bytes` there, replacing any file. Throws std::runtime_error whose text
// (UTF-8) is "فشل حفظ الملف: " followed by the reason, "تم إلغاء العملية" when the user cancelled.
QCoro::Task<void> downloadExcelFile(QByteArray bytes, QString fileName, QWidget* parent = nullptr);
