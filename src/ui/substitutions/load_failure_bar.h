#pragma once

#include <QFrame>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

// What a substitutions tab shows while its records (or their details) could not be read: "❌ تعذّر تحميل "
// and what, the reason, and "إعادة المحاولة", which asks for the read again. The tab keeps what it showed
// beside it, never an empty list in its place. Hidden while there is no failure.
class LoadFailureBar : public QFrame {
    Q_OBJECT
public:
    // `what` names what could not be read ("حالات الغياب").
    explicit LoadFailureBar(QString what, QWidget* parent = nullptr);

    // Shows the failure's reason, or hides the bar for none. A failure newly shown is also said in the
    // window's message bar.
    void setFailure(const std::optional<QString>& reason);
    bool hasFailure() const { return m_reason.has_value(); }
    QString text() const;
    QPushButton* retryButton() const { return m_retry; }

signals:
    void retryRequested();

private:
    QString m_what;
    std::optional<QString> m_reason;
    QLabel* m_text = nullptr;
    QPushButton* m_retry = nullptr;
};
