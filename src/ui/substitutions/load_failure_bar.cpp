/*
 * Shows a load failure as a framed row: a wrapping label in the failure colour and a retry button
 * whose click is forwarded as retryRequested. setFailure stores the optional reason, rewrites the
 * label, and shows or hides the frame. When a reason is set, it also posts the same text to the
 * window's MessageBar.
 */
#include "ui/substitutions/load_failure_bar.h"

#include "ui/theme/theme.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/text_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

LoadFailureBar::LoadFailureBar(QString what, QWidget* parent) : QFrame(parent), m_what(std::move(what)) {
    setObjectName(QStringLiteral("loadFailure"));
    setStyleSheet(QStringLiteral("#loadFailure { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme::css(theme::colors::failureGround()), theme::css(theme::colors::failure())));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    m_text = textdir::plainLabel(QString(), this);
    m_text->setObjectName(QStringLiteral("loadFailureText"));
    m_text->setWordWrap(true);
    m_text->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    row->addWidget(m_text, 1);
    m_retry = new QPushButton(QStringLiteral("إعادة المحاولة"), this);
    m_retry->setObjectName(QStringLiteral("retryLoad"));
    m_retry->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_retry);
    connect(m_retry, &QPushButton::clicked, this, &LoadFailureBar::retryRequested);
    // The bar starts hidden because there is no reason yet.
    hide();
}

QString LoadFailureBar::text() const {
    // Without a reason the text is empty. The reason is wrapped by textdir::isolated before it is
    // joined to the prefix and `what`.
    return m_reason ? QStringLiteral("❌ تعذّر تحميل ") + m_what + QStringLiteral(": ") + textdir::isolated(*m_reason)
                    : QString();
}

void LoadFailureBar::setFailure(const std::optional<QString>& reason) {
    // Setting the same reason again does nothing, so it is not posted to the MessageBar twice. A
    // different reason is posted.
    if (reason == m_reason)
        return;
    m_reason = reason;
    m_text->setText(text());
    setVisible(m_reason.has_value());
    // Clearing the failure hides the bar and posts nothing.
    if (m_reason)
        MessageBar::failure(this, text());
}
