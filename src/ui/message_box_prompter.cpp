/*
 * Turns each kind of prompt into one modal QMessageBox through show_box, which sets the labels,
 * widens the box to fit its title and waits for the answer. The question methods then reduce the
 * button pressed to a bool or an UnsavedChoice, with the harmless answer for a box that is closed
 * without a choice.
 */
#include "ui/message_box_prompter.hpp"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>
#include <utility>
#include <vector>

namespace zelmoro::ui {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Room beside the title for the window manager's icon and buttons.
constexpr int TITLE_BAR_ALLOWANCE = 160;

// A box wide enough for its whole title: window managers cut a title that is wider than its
// window ("保…"), and a short text makes a narrow box.
QMessageBox::StandardButton show_box(
    QWidget* parent, QMessageBox::Icon icon, const std::string& title, const std::string& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
    const std::vector<std::pair<QMessageBox::StandardButton, QString>>& labels = {}) {
    QMessageBox box(icon, q(title), q(text), buttons, parent);
    box.setDefaultButton(default_button);
    for (const auto& [button, label] : labels) {
        // button() gives null for a button the box was not built with, so a label for it is passed
        // over.
        if (auto* shown = box.button(button)) shown->setText(label);
    }
    // Measured in the box's own font, as the title bar is drawn by the window manager. A title 200
    // wide asks for 360; one of 60 would give 220 and gets the minimum of 260.
    const int title_width = QFontMetrics(box.font()).horizontalAdvance(q(title));
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // An empty row of no height across all columns: it forces the width through the layout,
        // which then owns the spacer. Without a grid layout the box keeps its natural width.
        grid->addItem(new QSpacerItem(std::max(title_width + TITLE_BAR_ALLOWANCE, 260), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxPrompter::warning(const std::string& title, const std::string& text) {
    show_box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::error(const std::string& title, const std::string& text) {
    show_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::information(const std::string& title, const std::string& text) {
    show_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button and anything but Yes counts as no, so a stray Enter agrees to nothing.
bool MessageBoxPrompter::ask_yes_no(const std::string& title, const std::string& text) {
    return show_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) == QMessageBox::Yes;
}

UnsavedChoice MessageBoxPrompter::ask_save_discard_cancel(const std::string& title,
                                                          const std::string& text) {
    switch (show_box(parent_, QMessageBox::Question, title, text,
                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                     QMessageBox::Save,
                     {{QMessageBox::Save, "保存"},
                      {QMessageBox::Discard, "不保存"},
                      {QMessageBox::Cancel, "取消"}})) {
        case QMessageBox::Save:
            return UnsavedChoice::SAVE;
        case QMessageBox::Discard:
            return UnsavedChoice::DISCARD;
        // Closing the box or pressing Escape also ends here, because Qt treats Cancel as the
        // escape button.
        default:
            return UnsavedChoice::CANCEL;
    }
}

}  // namespace zelmoro::ui
