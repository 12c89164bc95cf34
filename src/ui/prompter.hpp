#pragma once

#include <string>

namespace zelmoro::ui {

enum class UnsavedChoice { SAVE, DISCARD, CANCEL };

// The window's message boxes; tests put an answering recorder in place of the real boxes.
class Prompter {
public:
    virtual ~Prompter() = default;

    virtual void warning(const std::string& title, const std::string& text) = 0;
    virtual void error(const std::string& title, const std::string& text) = 0;
    virtual void information(const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // Save, discard or cancel ("保存", "不保存", "取消"); closing the box cancels.
    virtual UnsavedChoice ask_save_discard_cancel(const std::string& title,
                                                  const std::string& text) = 0;
};

// Title of every warning box.
inline constexpr const char* WARNING_TITLE = "提示";

}  // namespace zelmoro::ui
