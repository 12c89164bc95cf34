#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/palette.hpp"

// The window's look: the named Windows faces first, then installed faces that render Chinese
// (Noto CJK), numbers (a monospace face) and ball numbers (a sans face).
namespace zelmoro::ui {

inline constexpr const char* WINDOW_BACKGROUND = "#eef1f5";

QFont text_font(int point_size, bool bold = false);
QFont number_font(int point_size, bool bold = false);
QFont ball_font(int point_size, bool bold = false);

// Fusion style and the text face as the application's default; call once after QApplication.
void apply_application_look();

// Qt's own texts (the buttons of message boxes, the menus of entries) in the system's
// language when Qt has it, else in Simplified Chinese like the rest of the window. Call once
// after QApplication; answers the locale loaded, or empty when none could be.
QString load_qt_translations();

inline QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// A label in the given face and colour (background transparent unless given).
QLabel* make_label(const QString& text, const QFont& font, const char* colour,
                   QWidget* parent = nullptr, const char* background = nullptr);
void set_label_colour(QLabel* label, const QString& colour, const char* background = nullptr);
// Hint text: 8-point grey on the card's white.
QLabel* make_hint(const QString& text, QWidget* parent = nullptr);

// Width in pixels of `chars` characters of the widget's font, the way entries and buttons are
// sized "N characters wide".
int chars_wide(const QWidget* widget, int chars);

// A titled card: white body, bold 10-point title. Put the card's widgets in `body`, whose
// 9-point text face they inherit (the box's bold title face would otherwise pass down).
struct Card {
    QGroupBox* box = nullptr;
    QWidget* body = nullptr;
};
Card make_card(const QString& title, QWidget* parent = nullptr);

// The application's icon file of that name in the assets folder, when Qt can use it.
std::optional<QIcon> load_app_icon(const char* file_name);

// Paints the widget's own background in a solid colour.
void fill_background(QWidget* widget, const char* colour);

}  // namespace zelmoro::ui
