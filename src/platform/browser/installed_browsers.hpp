#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where this system keeps the browsers Zelmoro may drive, and what it takes to start one.
namespace zelmoro::platform::browser {

struct BrowserCandidate {
    std::string label;
    std::filesystem::path executable;
};

// Chromium, Microsoft Edge and Google Chrome in that order, each at the first of this system's
// usual places that holds it, else at the first place, so that a failure says where it looked.
std::vector<BrowserCandidate> installed_browsers();

// A file this system can start as a program.
bool is_program_file(const std::filesystem::path& path);

// Chromium refuses its sandbox to root; everyone else keeps it.
bool sandbox_refused();

}  // namespace zelmoro::platform::browser
