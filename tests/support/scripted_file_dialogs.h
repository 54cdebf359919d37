#pragma once

#include "platform/file_dialogs.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotimer.h>

// The file chooser of a test: answers "save as" with `savePath` and "open" with `openPath` (empty: the user
// cancelled), after `delayMs` when set, and remembers the last "save as" question. Answers are copies:
// GCC 12 moves a member named in co_return, which would empty it for the next question.
class ScriptedFileDialogs : public FileDialogs {
public:
    QString savePath;
    QString openPath;
    int delayMs = 0;

    int asked = 0;
    QString askedTitle;
    QString askedName;
    QString askedExtension;

    QCoro::Task<QString> askSavePath(QWidget*, QString title, QString suggestedName, QString extension) override {
        ++asked;
        askedTitle = title;
        askedName = suggestedName;
        askedExtension = extension;
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        co_return QString(savePath);
    }

    QCoro::Task<QString> askOpenPath(QWidget*, QString, QStringList) override { co_return QString(openPath); }
};

// A chooser that opens `path` and cancels every "save as"; the test hands it to what it builds.
class PickedFile : public ScriptedFileDialogs {
public:
    explicit PickedFile(QString path) { openPath = std::move(path); }
};
