/*
 * Sets the application's style, default font and Qt translations, and builds the labels, hints and
 * cards that the windows share. The three font functions differ only in the families they hand to
 * font_of, and labels get their colour through set_label_colour, which also serves to recolour
 * them later. The application-wide calls need a QApplication to exist. Widgets made here belong to
 * the parent passed in.
 */
#include "ui/look.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QVBoxLayout>
#include <filesystem>

#include "core/app_paths.hpp"

namespace zelmoro::ui {

namespace {

// Qt tries the families in order, so a face that is not installed gives way to the next one in the
// list.
QFont font_of(const QStringList& families, int point_size, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// Fusion, with password fields masked by "*" as the windows ask, not the platform's dots.
class AsteriskMaskStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the mask character is answered here; the other hints go on to the wrapped style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

QFont text_font(int point_size, bool bold) {
    return font_of({"Microsoft YaHei UI", "Noto Sans CJK SC", "Noto Sans CJK", "sans-serif"},
                   point_size, bold);
}

QFont number_font(int point_size, bool bold) {
    QFont font = font_of(
        {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono CJK SC", "monospace"},
        point_size, bold);
    // If none of the named faces is installed, the hint still steers Qt to a fixed-pitch one, so
    // figures keep their columns.
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont ball_font(int point_size, bool bold) {
    return font_of({"Arial", "Liberation Sans", "DejaVu Sans", "Noto Sans CJK SC", "sans-serif"},
                   point_size, bold);
}

void apply_application_look() {
    // The proxy takes ownership of Fusion (or uses the default style when it is missing).
    QApplication::setStyle(new AsteriskMaskStyle(QStyleFactory::create("Fusion")));
    QApplication::setFont(text_font(9));
}

QString load_qt_translations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Installing a translator does not hand over its ownership; with qApp as parent it lives as
    // long as the application.
    auto* translator = new QTranslator(qApp);
    for (const QLocale& locale : {QLocale::system(), QLocale(QLocale::Chinese, QLocale::China)}) {
        if (translator->load(locale, "qtbase", "_", folder)) {
            QCoreApplication::installTranslator(translator);
            return locale.name();
        }
    }
    // Neither locale loaded, so the unused translator is freed now instead of staying with qApp.
    delete translator;
    return {};
}

QLabel* make_label(const QString& text, const QFont& font, const char* colour, QWidget* parent,
                   const char* background) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    set_label_colour(label, colour, background);
    return label;
}

void set_label_colour(QLabel* label, const QString& colour, const char* background) {
    // Each call replaces the label's whole sheet, so leaving the background out resets it to
    // transparent.
    label->setStyleSheet(QString("QLabel { color: %1; background: %2; }")
                             .arg(colour, background ? QString(background) : "transparent"));
}

QLabel* make_hint(const QString& text, QWidget* parent) {
    return make_label(text, text_font(8), HINT_COLOUR, parent);
}

// With a zero 7 pixels wide, 22 characters give 22 * 7 + 10 = 164 pixels.
int chars_wide(const QWidget* widget, int chars) {
    // Measured on "0", as character widths of entries and buttons are usually given.
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars + 10;
}

Card make_card(const QString& title, QWidget* parent) {
    auto* card = new QGroupBox(title, parent);
    card->setFont(text_font(10, true));
    // The sheet below selects by this name, so group boxes nested in the card keep their own look.
    card->setObjectName("card");
    card->setStyleSheet(
        "QGroupBox#card { background: #ffffff; border: 1px solid #dfe6e9; border-radius: 3px;"
        " margin-top: 10px; padding-top: 6px; }"
        " QGroupBox#card::title { subcontrol-origin: margin; left: 8px; padding: 0 4px;"
        " color: #2d3436; }");
    auto* body = new QWidget(card);
    body->setFont(text_font(9));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(body);
    return {card, body};
}

std::optional<QIcon> load_app_icon(const char* file_name) {
    const auto path = core::get_assets_dir() / file_name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    QIcon icon(QString::fromStdString(path.string()));
    // An icon built from a file Qt cannot decode need not be null, so its sizes are asked for as
    // well.
    if (icon.isNull() || icon.availableSizes().isEmpty()) return std::nullopt;
    return icon;
}

void fill_background(QWidget* widget, const char* colour) {
    // Without this a child widget leaves its palette's Window colour unpainted and shows its
    // parent.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(palette);
}

}  // namespace zelmoro::ui
