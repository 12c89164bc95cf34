/*
 * Declares the Prompter that asks through Qt message boxes, placed over a parent window that can
 * be set or changed after construction.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/prompter.hpp"

namespace zelmoro::ui {

// Modal QMessageBox boxes over a parent window (none when the parent is gone).
class MessageBoxPrompter final : public Prompter {
public:
    explicit MessageBoxPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }

    void warning(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    void information(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    UnsavedChoice ask_save_discard_cancel(const std::string& title,
                                          const std::string& text) override;

private:
    // Not owned. QPointer turns null by itself when the widget is destroyed, so a later box opens
    // without a parent instead of using a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace zelmoro::ui
