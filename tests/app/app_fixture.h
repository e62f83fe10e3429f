#pragma once

#include "common/globals.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"
#include "test_home.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// Runs each test with a fresh program folder, no command line, the program's
// end caught (ended_with holds the exit status) and message boxes answered
// by the button named in `answer` (closed by the frame when it is empty),
// recording each box's text.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"tabulon"};
        forms::set_arguments(1, argv);
        forms::set_exit_status(0);
        forms::set_end_hook([this](int status) { ended_with = status; });
        forms::set_modal_hook([this](forms::Form& f) {
            if (f.Name() != "frmMessage")
                return;
            auto* text = dynamic_cast<forms::Label*>(f.control("lblMessage"));
            messages.push_back(text ? text->Caption() : "");
            if (answer.empty())
                forms::close_by_frame(f);
            else
                forms::click(*f.control(answer));
        });
        conversion_direction = 0;
        is_direct_mode = false;
    }
    void TearDown() override {
        forms::set_modal_hook(nullptr);
        forms::set_end_hook(nullptr);
    }
    void set_command_line(const std::string& task) {
        const char* argv[] = {"tabulon", task.c_str()};
        forms::set_arguments(2, argv);
    }

    TestHome home;
    std::optional<int> ended_with;
    std::string answer = "cmdok";
    std::vector<std::string> messages;
};

// The entries of a list box or of a combo box's list, in order.
template <class List> std::vector<std::string> entries(const List& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.ListCount(); ++i)
        out.push_back(list.List(i));
    return out;
}

// Selects the entry named text of a list, as a click on it does.
inline void choose(forms::ListBox& list, const std::string& text) {
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text) {
            list.SetListIndex(i);
            return;
        }
    ADD_FAILURE() << "no entry " << text;
}
