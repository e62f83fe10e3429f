#pragma once

#include "platform/forms/LayoutCheck.h"
#include "platform/forms/Runtime.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Saves a screen as it is drawn (a PNG for people to look at) and checks what a
// person would see there: every text fits its box, no control lies outside.
inline void expect_laid_out(forms::Form& form, const std::filesystem::path& png) {
    std::filesystem::create_directories(png.parent_path());
    forms::save_png(form, png);
    EXPECT_EQ(forms::layout_faults(form), std::vector<std::string>{}) << png;
}
