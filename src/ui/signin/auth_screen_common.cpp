/*
 * Builds the shared pieces of the authentication screens. AuthScreenFrame paints a backdrop and
 * centres a fixed-width white card inside a scroll area, with a message strip below; screens fill
 * the card through cardLayout. The free functions make the card's styled controls, and most of
 * them return widgets without a parent for the caller to place. Notices go through MessageBar. Two
 * coroutines talk to the backend: insertDefaultSchool turns an owner conflict into a read of the
 * existing school id, and startGoogleSignIn fetches the authorisation address, opens it in the
 * browser and only then tells the callback router a flow has begun. _runGoogleSignIn wraps
 * startGoogleSignIn in the screen's busy state.
 */
#include "ui/signin/auth_screen_common.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "platform/auth_callback_router.h"
#include "data/services/school_repository.h"
#include "platform/auth_client.h"
#include "platform/browser.h"
#include "platform/backend_error.h"
#include "ui/theme/theme.h"
#include "ui/signin/student_access_prefix.h"
#include "utils/log_categories.h"

#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace auth_ui {

namespace {


// Renders the named theme icon in the primary colour as a square pixmap of the given size.
QPixmap symbol(const QString& name, int size)
{
    return theme::icon(name, theme::primary(), size).pixmap(size, size);
}

}  // namespace

QPixmap image(const QString& fileName)
{
    const QString path = theme::assetsDir() + QStringLiteral("/images/") + fileName;
    QPixmap pm;
    // A missing file leaves the pixmap null, and callers test isNull to fall back.
    if (QFile::exists(path))
        pm.load(path);
    return pm;
}

AuthScreenFrame::AuthScreenFrame(Backdrop backdrop, QWidget* parent) : QWidget(parent), m_backdrop(backdrop)
{
    // Only the Picture backdrop loads a file. Plain keeps m_background null, so paintEvent fills
    // with the primary colour.
    if (backdrop == Backdrop::Picture)
        m_background = image(QStringLiteral("background.png"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("authScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The authViewport selector makes only the card's container transparent, so the painted
    // backdrop shows around the card.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#authViewport { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);

    // Created without a parent; setWidget below hands it to the scroll area.
    auto* viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("authViewport"));
    viewport->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(viewport);
    outer->setContentsMargins(24, 24, 24, 24);
    // The stretches above and below the card centre it vertically, and the row's stretches centre
    // it horizontally. When the window is shorter than the card plus margins, the stretches shrink
    // to nothing and the scroll area scrolls.
    outer->addStretch(1);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("authCard"));
    card->setFixedWidth(kCardWidth);
    card->setStyleSheet(QStringLiteral("QFrame#authCard { background: white; border-radius: 16px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    card->setGraphicsEffect(shadow);
    m_cardLayout = new QVBoxLayout(card);
    m_cardLayout->setContentsMargins(32, 32, 32, 28);
    m_cardLayout->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    scroll->setWidget(viewport);

    // The messages' own band at the bottom, over the backdrop: a refusal shown there moves the card by
    // nothing, where a bar taking room from the window would push the centred card up under the pointer.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("authMessageStrip"));
    MessageBar::reserveStrip(strip);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The scroll area takes all remaining height, and the strip keeps its own height below it.
    layout->addWidget(scroll, 1);
    layout->addWidget(strip);
}

void AuthScreenFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_backdrop == Backdrop::Picture && !m_background.isNull()) {
        // Cover the window: scale to fill and crop what overflows, centred.
        const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, m_background);
        // Alpha 77 out of 255 is about 30 %.
        p.fillRect(rect(), QColor(0, 0, 0, 77));  // the 30 % veil
    } else {
        p.fillRect(rect(), theme::primary());
    }
}

QCoro::Task<void> AuthScreenFrame::_runGoogleSignIn(SignInInputs services)
{
    _setBusy(true);
    // The screen can be destroyed while the coroutine is suspended; the guard lets the resumed
    // code find out before touching any member.
    QPointer<AuthScreenFrame> self(this);
    QString failure;
    try {
        co_await startGoogleSignIn(services);
    } catch (const std::exception& e) {
        // The error text is isolated as its own direction run, so a left-to-right message keeps
        // its order inside the right-to-left notice.
        failure = textdir::isolated(errorText(e));
        qCDebug(lcAuth).noquote() << "❌ [GOOGLE SIGN IN] Error: " + failure;
    }
    if (!self)
        co_return;
    // A failure is shown only on a visible screen. The busy state is cleared in every case while
    // the screen still exists.
    if (!failure.isEmpty() && self->isShownOnScreen())
        notice(self, QStringLiteral("فشل تسجيل الدخول بـ Google: ") + failure, MessageTone::Failure, 4000);
    self->_setBusy(false);
}

QPushButton* makeLink(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    // Keeps the link from becoming an automatic default button.
    link->setAutoDefault(false);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                       " font-weight: bold; padding: 2px 4px; }")
                            .arg(theme::primary().name()));
    // Cairo's bold space is a hair wide: after "؟" ("لديك حساب بالفعل؟ تسجيل الدخول") it was not seen.
    QFont spaced = link->font();
    spaced.setWordSpacing(3);
    link->setFont(spaced);
    return link;
}

namespace {

// Stacks a caption over the edit. The caption's buddy sends its mnemonic focus to the edit. The
// returned box has no parent.
Field fieldWith(const QString& label, QLineEdit* edit)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setStyleSheet(theme::styles::textIn(theme::colors::captionDark()) + QStringLiteral(" font-size: 13px;"));
    caption->setBuddy(edit);
    layout->addWidget(caption);
    layout->addWidget(edit);
    return {box, edit};
}

}  // namespace

Field makeField(const QString& label, const QString& objectName, bool masked)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    // Text in the field runs left to right even in a right-to-left window, so addresses and
    // passwords read in their own order.
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setMinimumHeight(44);
    // The multi-argument arg fills %1 to %4 in argument order: primary, border, read-only ground,
    // read-only text. The order of the placeholders in the text does not matter.
    QString style = QStringLiteral("QLineEdit { border: 1px solid %2; border-radius: 8px; padding: 0 10px;"
                                   " font-size: 15px; background: white; }"
                                   "QLineEdit:focus { border: 2px solid %1; }"
                                   "QLineEdit:read-only { background: %3; color: %4; }")
                        .arg(theme::primary().name(), theme::css(theme::colors::fieldBorder()),
                             theme::css(theme::colors::readOnlyGround()), theme::css(theme::colors::readOnlyText()));
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        style += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");
    }
    edit->setStyleSheet(style);
    return fieldWith(label, edit);
}

Field makeCodeField(const QString& label, const QString& objectName, int length)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(length);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setMinimumHeight(52);
    QFont font = edit->font();
    font.setPixelSize(24);
    font.setBold(true);
    // Puts an absolute 8 pixels between characters, so each digit of a code stands apart.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    edit->setFont(font);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %2; border-radius: 8px; background: white; }"
                                       "QLineEdit:focus { border: 2px solid %1; }")
                            .arg(theme::primary().name(), theme::css(theme::colors::fieldBorder())));
    return fieldWith(label, edit);
}

Field makeEmailField()
{
    Field email = makeField(QStringLiteral("البريد الإلكتروني"), QStringLiteral("emailField"), false);
    // The e-mail hint is added to the plain field that makeField returns.
    email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    return email;
}

PasswordFields makePasswordFields(const QString& passwordLabel, const QString& passwordObjectName)
{
    return {makeField(passwordLabel, passwordObjectName, true),
            makeField(QStringLiteral("تأكيد كلمة المرور"), QStringLiteral("confirmPasswordField"), true)};
}

QString newPasswordProblem(const QString& password, const QString& confirmation)
{
    // Length is tested first, so a short password whose confirmation also differs reports only the
    // length rule. size() counts UTF-16 units, and "12345" gives 5.
    if (password.size() < 6)
        return QStringLiteral("كلمة المرور يجب أن تكون 6 أحرف على الأقل");
    if (password != confirmation)
        return QStringLiteral("كلمات المرور غير متطابقة");
    return {};
}

QWidget* makeStageBox(QVBoxLayout*& layout)
{
    auto* box = new QWidget;
    // The new column is written through the reference, so the caller gets both the box and its
    // layout.
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return box;
}

BusyButton* makeGoogleButton(const QString& text)
{
    auto* button = new BusyButton(text, BusyButton::Style::Outlined);
    button->setObjectName(QStringLiteral("googleButton"));
    button->setIcon(googleIcon());
    button->setIconSize(QSize(24, 24));
    return button;
}

QLabel* makeTitle(const QString& text)
{
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(theme::primary().name()));
    return title;
}

QLabel* makeHeaderPicture(const QString& fileName, const QString& fallbackIcon)
{
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("headerPicture"));
    picture->setAlignment(Qt::AlignCenter);
    // An empty file name skips the disk lookup and goes straight to the fallback icon.
    const QPixmap pm = fileName.isEmpty() ? QPixmap() : image(fileName);
    if (!pm.isNull()) {
        // The picture is fitted within 80×80 with its aspect kept; for example, 160×120 becomes
        // 80×60 in a label 80 high.
        picture->setPixmap(pm.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture->setFixedHeight(80);
    } else {
        picture->setPixmap(symbol(fallbackIcon, 60));
        picture->setFixedHeight(60);
    }
    return picture;
}

QWidget* makeOrDivider()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    // A new line is made on each call, because one widget can sit in only one place.
    const auto line = [] { return dividerLine(nullptr, QColor(0xD0, 0xD3, 0xDA)); };
    row->addWidget(line(), 1);
    auto* label = new QLabel(QStringLiteral("أو"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::colors::hintText().name()));
    row->addWidget(label);
    row->addWidget(line(), 1);
    return box;
}

QIcon googleIcon()
{
    const QPixmap logo = image(QStringLiteral("google_logo.png"));
    if (!logo.isNull())
        return QIcon(logo.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return theme::icon(QStringLiteral("login"), theme::primary(), 24);
}

QColor deepOrange()
{
    return QColor(0xE6, 0x4A, 0x19);
}

void notice(QWidget* where, const QString& text, MessageTone tone, int durationMs)
{
    Message m;
    m.text = text;
    m.tone = tone;
    m.durationMs = durationMs;
    MessageBar::show(where, m);
}

void noticeDeepOrange(QWidget* where, const QString& text, int durationMs)
{
    Message m;
    m.text = text;
    // Keeps the MissingInput tone but replaces its background with deep orange.
    m.tone = MessageTone::MissingInput;
    m.durationMs = durationMs;
    m.background = deepOrange();
    MessageBar::show(where, m);
}

QCoro::Task<QString> insertDefaultSchool(const SchoolRepository* school, QString userId)
{
    // The repository is copied before the first await, so the coroutine's later steps use its own
    // copy, not *school.
    const SchoolRepository db = *school;
    std::exception_ptr failure;
    // co_await is not allowed inside a catch handler, so the exception is stored here and examined
    // after the try block.
    try {
        QString id = co_await db.insertDefaultSchool(userId);
        co_return id;
    } catch (...) {
        failure = std::current_exception();
    }
    // Any failure that isSchoolOwnerConflict does not accept is rethrown unchanged.
    if (!isSchoolOwnerConflict(failure))
        std::rethrow_exception(failure);
    const QString existing = co_await db.findOwnerSchoolId(userId);
    // After a conflict, an empty id from the read-back becomes a BackendError instead of being
    // returned.
    if (existing.isEmpty())
        throw BackendError(409, QStringLiteral("23505"), QStringLiteral("The owner's school could not be read back"));
    co_return existing;
}

QCoro::Task<void> startGoogleSignIn(SignInInputs services)
{
    // Without an auth client, this throws before any request is made.
    if (!services.auth)
        throw std::runtime_error("the backend client is not set up");
    const Json answer = co_await services.auth->getOAuthSignInUrl(QStringLiteral("google"),
                                                                 AuthCallbackRouter::redirectAddress());
    const QUrl url(json::textOr(answer, "url"), QUrl::StrictMode);
    // An address that is missing or fails strict parsing is rejected before the browser is
    // involved.
    if (!url.isValid() || url.isEmpty())
        throw std::runtime_error("no authorisation address");
    // No browser: the screen shows the failure, and no flow is left waiting for a callback that cannot
    // come. The flow begins right after the browser opened, before any callback can arrive.
    if (!services.browser || !services.browser->open(url))
        throw std::runtime_error(QStringLiteral("تعذّر فتح المتصفح").toStdString());
    // The callback router is optional; without one, the sign-in stops once the browser has opened.
    if (services.authCallbacks)
        services.authCallbacks->beginFlow();
}

}  // namespace auth_ui
