#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>

#include <cmath>

namespace theme {

QString assetsDir()
{
    const QString env = qEnvironmentVariable("TAVRO_ASSETS");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../assets"));
}

QString registerFonts()
{
    QString family;
    const QDir fonts(assetsDir() + QStringLiteral("/fonts"));
    const QStringList files = fonts.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.woff"), QStringLiteral("*.ttf")},
                                              QDir::Files, QDir::Name);
    for (const QString& f : files) {
        const int id = QFontDatabase::addApplicationFont(fonts.absoluteFilePath(f));
        if (id < 0)
            continue;
        const QStringList fams = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && f.startsWith(QLatin1String("cairo")) && !fams.isEmpty())
            family = fams.first();
    }
    if (family.isEmpty())
        family = QStringLiteral("Noto Sans Arabic");
    return family;
}

QString classNameFamily()
{
    return QStringLiteral("Baloo Bhaijaan 2");
}

QString iconPath(const QString& name)
{
    const QString p = assetsDir() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(p) ? p : QString();
}

namespace {

struct IconKey {
    QString name;
    QRgb color;
    int size;
    int scale100;  // the device pixel ratio in hundredths
    bool operator==(const IconKey&) const = default;
};

size_t qHash(const IconKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.name, k.color, k.size, k.scale100);
}

// Rendering an icon reads and parses its file; the painted grids ask for the same few icons thousands of
// times a second, so every rendering is kept. The keys are bounded by the icons and colours the interface
// uses, so the cache is never trimmed. A missing file is kept too, as a null pixmap.
QPixmap renderIcon(const QString& name, const QColor& color, int size, qreal scale) {
    static QMutex mutex;
    static QHash<IconKey, QPixmap> cache;
    const IconKey key{name, color.rgba(), size, int(std::lround(scale * 100))};
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QPixmap pm;
    const QString path = iconPath(name);
    QSvgRenderer renderer;
    if (!path.isEmpty() && renderer.load(path)) {
        const int side = int(std::ceil(size * scale));
        pm = QPixmap(side, side);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            renderer.render(&p);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pm.rect(), color);
        }
        pm.setDevicePixelRatio(scale);
    }
    cache.insert(key, pm);
    return pm;
}

}  // namespace

QIcon colorSquare(const QColor& color, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::grey400(), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 3, 3);
    return QIcon(pm);
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    static QMutex mutex;
    static QHash<IconKey, QIcon> cache;
    const IconKey key{name, color.rgba(), size, 0};
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QIcon result;
    for (const qreal scale : {1.0, 2.0}) {
        const QPixmap pm = renderIcon(name, color, size, scale);
        if (pm.isNull())
            break;
        result.addPixmap(pm);
    }
    cache.insert(key, result);
    return result;
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return renderIcon(name, color, size, devicePixelRatio);
}

namespace {

QPalette paletteFromSeed(QColor seed)
{
    QPalette p = QApplication::style()->standardPalette();
    const QColor surface(0xF8, 0xF9, 0xFC);
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF0, 0xF6));
    p.setColor(QPalette::Button, QColor(0xEC, 0xEE, 0xF4));
    p.setColor(QPalette::Highlight, seed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, seed.lighter(140));
    p.setColor(QPalette::WindowText, QColor(0x1A, 0x1C, 0x22));
    p.setColor(QPalette::Text, QColor(0x1A, 0x1C, 0x22));
    p.setColor(QPalette::ButtonText, seed);
    p.setColor(QPalette::ToolTipBase, seed);
    p.setColor(QPalette::ToolTipText, Qt::white);
    // The colours above hold for every group; disabled controls and menu entries must still look disabled.
    const QColor disabledText(0x9E, 0x9E, 0x9E);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

}  // namespace

namespace {

// Relative luminance (sRGB), 0 for black to 1 for white.
qreal luminance(const QColor& c)
{
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

QColor textOn(const QColor& background)
{
    // White stays on every mid or dark colour, as the interface's coloured buttons have it; only light
    // colours (white, the yellows, the palest shades) take dark text.
    return luminance(background) > 0.5 ? theme::grey900() : QColor(Qt::white);
}

QColor inkOn(const QColor& ink, const QColor& background)
{
    // 4.5:1, what a letter of ordinary size needs to be read: a pale shade is made darker (a dark one on a
    // dark ground lighter) in its own hue until it reaches it, so the letter keeps the teacher's colour.
    constexpr qreal kReadable = 4.5;
    const auto contrast = [&background](const QColor& c) {
        const qreal a = luminance(c), b = luminance(background);
        return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    if (contrast(ink) >= kReadable)
        return ink;
    const QColor hsl = ink.toHsl();
    const int step = luminance(background) > 0.5 ? -4 : 4;
    for (int l = hsl.lightness(); l >= 0 && l <= 255; l += step) {
        const QColor shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), l).toRgb();
        if (contrast(shade) >= kReadable)
            return shade;
    }
    return textOn(background);
}

QString applicationStyleSheet()
{
    // The padding keeps a label off the edges of its button and the "مثال:" hints off the edges of their
    // fields; the focus frame is drawn round the button the keyboard reached (installFocusFrame), so a
    // button draws no focus box of its own (the style's, tight round the label of a styled button).
    return QStringLiteral("QPushButton { text-align: center; padding: 4px 12px; outline: none; }"
                          "QLineEdit { padding: 0 6px; }"
                          // A bright blue reads both on white and on the navy filled buttons.
                          "QFocusFrame { border: 2px solid #1E88E5; border-radius: 6px; }");
}

namespace {

// Moves the one focus frame of the application to the button that takes the focus by any way but the
// mouse, and takes it away otherwise. QFocusFrame lies over the button rather than inside its painting,
// so a button with a style sheet of its own shows the frame too.
class FocusFrameFollower : public QObject {
    // Set on a control framed when it last took the focus.
    static constexpr const char* kFramedLast = "tavroFramedLast";

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) {
            // QFocusFrame hides itself when its button is restyled (a chip or a tile given the style sheet
            // of its new state): it is put back once the new style holds.
            if (m_frame && m_frame->widget() == watched)
                QMetaObject::invokeMethod(this, &FocusFrameFollower::reframe, Qt::QueuedConnection);
            return false;
        }
        if (event->type() == QEvent::Move) {
            // The frame stands in the window or a scroll area's page, apart from its button: hidden while the
            // button was out of the page's view, it is put back once the page scrolls the button in.
            QWidget* framed = m_frame ? m_frame->widget() : nullptr;
            if (framed && m_frame->isHidden() && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isAncestorOf(framed))
                QMetaObject::invokeMethod(this, &FocusFrameFollower::reframe, Qt::QueuedConnection);
            return false;
        }
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWidgetType())
            return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (event->type() == QEvent::FocusOut) {
            if (m_frame && m_frame->widget() == widget)
                m_frame->setWidget(nullptr);
            return false;
        }
        // A window that comes to the front gives the focus back, or to its first control when it first
        // shows: framed only if the control was framed when it last had the focus (a mouse user would see a
        // frame on the first control, where the keyboard never went, for as long as clicks leave the focus
        // there). A dialog is the exception as it opens: the button it opens on ("إلغاء" of a deletion, the
        // first entry of a menu sheet) is where Enter and Space act, and is framed as after a Tab.
        const bool resumed = reason != Qt::ActiveWindowFocusReason || widget->property(kFramedLast).toBool() ||
                             dialogOpening(widget);
        const bool button = qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget);
        if (!(button || onlyScrolls(widget)) || reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason ||
            !resumed) {
            widget->setProperty(kFramedLast, QVariant());
            if (m_frame)
                m_frame->setWidget(nullptr);
            return false;
        }
        widget->setProperty(kFramedLast, true);
        if (!m_frame) {
            m_frame = new QFocusFrame(widget);
            m_frame->setStyle(aboveStyle());
        }
        m_frame->setWidget(widget);
        return false;
    }

private:
    // The first focus a dialog gives as it first comes to the front.
    static bool dialogOpening(QWidget* widget)
    {
        auto* dialog = qobject_cast<QDialog*>(widget->window());
        if (!dialog || dialog->property(kOpened).toBool())
            return false;
        dialog->setProperty(kOpened, true);
        return true;
    }
    static constexpr const char* kOpened = "tavroDialogOpened";

    // The application's style, but the frame stands above its button in the window (or in the scroll
    // area's page) rather than under it in the button's own parent: there a button at its parent's edge
    // (the first of a row of chips) lost the frame's outer side, clipped by the parent.
    static QStyle* aboveStyle()
    {
        class AboveStyle : public QProxyStyle {
        public:
            using QProxyStyle::QProxyStyle;
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returned) const override
            {
                if (hint == SH_FocusFrame_AboveWidget)
                    return 1;
                return QProxyStyle::styleHint(hint, option, widget, returned);
            }
        };
        static QPointer<QStyle> style;
        if (!style) {
            QStyle* base = QStyleFactory::create(QApplication::style()->name());
            style = new AboveStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")));
            style->setParent(qApp);
        }
        return style;
    }

    // A stop whose keys only scroll it (a page of text, a report's pages, a strip of chips) draws no focus
    // of its own: it is framed as a button is. A list shows its current row and a field its cursor.
    static bool onlyScrolls(QWidget* widget)
    {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        if (!area || qobject_cast<QAbstractItemView*>(area))
            return false;
        if (auto* text = qobject_cast<QTextEdit*>(area))
            return text->isReadOnly();
        if (auto* text = qobject_cast<QPlainTextEdit*>(area))
            return text->isReadOnly();
        return true;
    }

    void reframe()
    {
        QWidget* widget = m_frame ? m_frame->widget() : nullptr;
        if (!widget || !widget->hasFocus())
            return;
        m_frame->setWidget(nullptr);
        m_frame->setWidget(widget);
    }

    // Reparented to the window (or scroll area page) of each button, so it dies with a window; a new one is
    // made then.
    QPointer<QFocusFrame> m_frame;
};

}  // namespace

namespace {

// Fusion with the keyboard's focus on a tab drawn as the focus frame is drawn elsewhere, in its colour round
// the tab (the style's own is a faint grey rectangle that reads as no focus at all).
class InterfaceStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (element != CE_TabBarTabLabel || !tab || !(tab->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionTab unfocused(*tab);
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &unfocused, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colors::focus(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(tab->rect).adjusted(3, 3, -3, -3), 4, 4);
        painter->restore();
    }
};

}  // namespace

void paintFocusRect(QPainter* painter, const QRectF& rect)
{
    painter->save();
    painter->setPen(QPen(colors::focus(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    painter->restore();
}

void installFocusFrame(QApplication& app)
{
    if (app.property("tavroFocusFrame").toBool())
        return;
    app.setProperty("tavroFocusFrame", true);
    app.installEventFilter(new FocusFrameFollower(&app));
}

namespace {

// Qt's own dialogs (the file chooser, the print dialog) in Arabic where its Arabic catalogue falls short:
// the file icon provider's texts are missing there (a folder read "Folder"), so are the print dialog's
// "Pages" radio and its properties' "Advanced" tab, and its "Cancel" reads "ألغِ",
// which looks cut beside the application's own "إلغاء". Consulted before the catalogue.
class QtTextsSupplement : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        const QLatin1String ctx(context), source(sourceText);
        if (ctx == QLatin1String("QAbstractFileIconProvider")) {
            if (source == QLatin1String("Folder"))
                return QStringLiteral("مجلد");
            if (source == QLatin1String("Drive"))
                return QStringLiteral("قرص");
            if (source == QLatin1String("Shortcut"))
                return QStringLiteral("اختصار");
            if (source == QLatin1String("Unknown"))
                return QStringLiteral("غير معروف");
        }
        // The print dialog's texts the catalogue lacks: the print range's radio, the properties' tab.
        if (ctx == QLatin1String("QPrintSettingsOutput") && source == QLatin1String("Pages"))
            return QStringLiteral("الصفحات");
        if (ctx == QLatin1String("QPrintPropertiesWidget") && source == QLatin1String("Advanced"))
            return QStringLiteral("متقدّم");
        // The two-sided printing of the options (a printer that prints both sides), and the job's banner
        // pages, which the catalogue gives with the English word beside.
        if (ctx == QLatin1String("QPrintSettingsOutput")) {
            if (source == QLatin1String("Double Sided Printing"))
                return QStringLiteral("الطباعة على الوجهين");
            if (source == QLatin1String("Off"))
                return QStringLiteral("إيقاف");
            if (source == QLatin1String("Long side binding"))
                return QStringLiteral("التجليد من الحافة الطويلة");
            if (source == QLatin1String("Short side binding"))
                return QStringLiteral("التجليد من الحافة القصيرة");
        }
        if (ctx == QLatin1String("QCupsJobWidget") && source == QLatin1String("Banner Pages"))
            return QStringLiteral("الصفحات الفاصلة");
        if (source == QLatin1String("Cancel") || source == QLatin1String("&Cancel"))
            return QStringLiteral("إلغاء");
        return QString();
    }
};

// Shrinks `window` to its screen's free area where it is larger, and moves it inside it.
void keepOnScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame the desktop draws round it: what it adds to the window's own size (before the window is first
    // mapped the desktop has not said, and a title bar is allowed for).
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isEmpty())
        frame = QSize(8, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QRect room = screen->availableGeometry();
    const QSize fits(std::max(1, room.width() - frame.width()), std::max(1, room.height() - frame.height()));
    window->setMaximumSize(window->maximumSize().boundedTo(fits));
    window->resize(window->size().boundedTo(fits));
    QRect placed(window->frameGeometry().topLeft(), window->size() + frame);
    placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}

// Qt's print dialogs size themselves to their contents: the printer's properties (its page, job and
// advanced options) ran below a 1280 × 800 screen with its buttons out of reach. Each is kept on its screen
// as it shows.
class QtDialogsOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            (watched->inherits("QPrintPropertiesDialog") || watched->inherits("QPrintDialog")))
            keepOnScreen(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void apply(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates));
    app.setLayoutDirection(Qt::RightToLeft);

    static QTranslator qtTr;
    if (qtTr.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTr);
    static QtTextsSupplement supplement;
    app.installTranslator(&supplement);

    app.setStyle(new InterfaceStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(paletteFromSeed(QColor::fromRgba(kSeedColor)));

    QFont font(registerFonts());
    font.setPointSize(11);
    app.setFont(font);
    app.setStyleSheet(applicationStyleSheet());
    installFocusFrame(app);
    if (!app.property("tavroQtDialogsOnScreen").toBool()) {
        app.setProperty("tavroQtDialogsOnScreen", true);
        app.installEventFilter(new QtDialogsOnScreen(&app));
    }
}

}  // namespace theme
