#pragma once

#include "platform/clipboard.h"
#include "platform/print_dialogs.h"

#include <QString>

// The clipboard of a test: holds what it was given, in memory, instead of the system's.
class TestClipboard : public Clipboard {
public:
    QString held;
    void setText(const QString& text) override { held = text; }
    QString text() const override { return held; }
};

// The print dialog of a test: counts the jobs it was asked for and answers as a cancelled dialog,
// painting nothing.
class TestPrintDialogs : public PrintDialogs {
public:
    int jobs = 0;
    QCoro::Task<bool> printPdf(QWidget*, QByteArray, QString) override {
        ++jobs;
        co_return false;
    }
    QCoro::Task<bool> printPainted(QWidget*, QString, QPageLayout, PagePainter) override {
        ++jobs;
        co_return false;
    }
};
