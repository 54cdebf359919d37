#pragma once

#include <QPushButton>

class BusySpinner;

// A button whose operation can be running: while busy it is disabled and shows a spinner in place of
// its label, so the operation cannot be started twice.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_busy = false;
    QString m_label;
    BusySpinner* m_spinner;
};
