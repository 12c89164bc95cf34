#include "ui/message_box_prompter.hpp"

#include <QMessageBox>

namespace zelmoro::ui {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void MessageBoxPrompter::warning(const std::string& title, const std::string& text) {
    QMessageBox::warning(parent_, q(title), q(text));
}

void MessageBoxPrompter::error(const std::string& title, const std::string& text) {
    QMessageBox::critical(parent_, q(title), q(text));
}

void MessageBoxPrompter::information(const std::string& title, const std::string& text) {
    QMessageBox::information(parent_, q(title), q(text));
}

bool MessageBoxPrompter::ask_yes_no(const std::string& title, const std::string& text) {
    return QMessageBox::question(parent_, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace zelmoro::ui
